#include "compress/chunk_workers.h"

#include <system_error>
#include <utility>

ChunkWorkers::ChunkWorkers(unsigned threads, size_t slots, std::function<void(size_t)> code)
    : code_(std::move(code)), maxWorkers_(threads > 1 ? threads - 1 : 0), done_(slots, 0) {}

ChunkWorkers::~ChunkWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ChunkWorkers::start(size_t slot) {
  bool another = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[slot] = 0;
    queue_.push_back(slot);
    another = queue_.size() > idle_ && workers_.size() < maxWorkers_;
  }
  if (another) {
    try {
      workers_.emplace_back(&ChunkWorkers::serve, this);
    } catch (const std::system_error&) {
      maxWorkers_ = static_cast<unsigned>(workers_.size());  // make do with those there are
    }
  }
  queued_.notify_one();
}

void ChunkWorkers::finish(size_t slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_[slot]) {
    // Coding another slot here holds up writing this one, and the workers
    // go idle once the queue runs dry: take one only when it is the slot
    // awaited or when there are more queued than workers to take them.
    if (queue_.empty() || (queue_.front() != slot && queue_.size() <= workers_.size())) {
      coded_.wait(lock);
      continue;
    }
    const size_t next = queue_.front();
    queue_.pop_front();
    lock.unlock();
    code_(next);
    lock.lock();
    done_[next] = 1;
  }
}

void ChunkWorkers::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (queue_.empty() && !stop_) {
      ++idle_;
      queued_.wait(lock);
      --idle_;
    }
    if (stop_) return;
    const size_t next = queue_.front();
    queue_.pop_front();
    lock.unlock();
    code_(next);
    lock.lock();
    done_[next] = 1;
    coded_.notify_one();
  }
}

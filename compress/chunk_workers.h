// A few threads that code the chunks of one payload side by side.
//
// The chunks of a payload are coded independently of each other (every
// chunk starts from fresh models), so only reading and writing them has to
// keep their order. The calling thread reads chunk after chunk into a small
// ring of slots and hands each over with start(); worker threads take the
// slots in that order, and the calling thread takes them back with finish()
// in the order it writes them. While the slot it waits for is not done yet,
// the calling thread codes slots no worker has taken (that one, or another
// when more are queued than there are workers), so it is one of the coding
// threads itself and with a limit of 1 no thread is started at all.
//
// Workers are started only as queued slots find none idle, up to the limit
// less one. The destructor drops the slots not taken and waits for those
// being coded, so the slots' buffers must outlive the object. If the system
// refuses a thread, the ones there are (or the calling thread alone) do the
// work: the result is the same, only slower.
#ifndef VEKMAR_COMPRESS_CHUNK_WORKERS_H
#define VEKMAR_COMPRESS_CHUNK_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ChunkWorkers {
 public:
  // code(slot) codes one slot; it is called on some thread, once per start.
  ChunkWorkers(unsigned threads, size_t slots, std::function<void(size_t)> code);
  ~ChunkWorkers();
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // Hands a filled slot over for coding. The slot must not be in flight.
  void start(size_t slot);
  // Returns once the slot handed over last has been coded (its results are
  // then the calling thread's to read).
  void finish(size_t slot);

 private:
  void serve();

  std::function<void(size_t)> code_;
  unsigned maxWorkers_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable queued_;  // a slot was queued, or the workers are to stop
  std::condition_variable coded_;   // a slot was coded
  std::deque<size_t> queue_;        // slots handed over and not yet taken, oldest first
  std::vector<char> done_;          // per slot: coded since its last start
  unsigned idle_ = 0;               // workers waiting for a slot
  bool stop_ = false;
};

#endif  // VEKMAR_COMPRESS_CHUNK_WORKERS_H

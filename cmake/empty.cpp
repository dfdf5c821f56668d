// Keeps a subsystem library non-empty until its first source lands.

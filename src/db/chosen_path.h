// Files at paths a person chose: a backup to restore, a protected copy or a
// template to save, a sheet to import. Reading takes regular files only and
// never waits on a pipe or a device. Writing makes a new owner-only file
// beside the target and renames it into place once it is whole, so a link is
// never written through and a write cut short never spoils an older file of
// that name. Each object owns its descriptor; use it from one thread at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tillane {

// A regular file open for reading.
class ChosenFile {
 public:
  // Opens without blocking and checks the kind of file. Io with the system's
  // message when it cannot be opened; Invalid "That is not a file Tillane can
  // read. " followed by `hint` when it is a folder, a pipe, a device or a socket.
  static ChosenFile open(const std::filesystem::path& path, std::string_view hint);

  ChosenFile(ChosenFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  ChosenFile(const ChosenFile&) = delete;
  ChosenFile& operator=(const ChosenFile&) = delete;
  ~ChosenFile();

  // The size when the file was opened.
  uint64_t size() const { return size_; }
  // Fills `buf` with up to `n` bytes; fewer only at the end. Io on failure.
  size_t read(char* buf, size_t n);
  // The rest of the file; Invalid `too_large` past `limit` bytes, also when
  // the file grows while it is read.
  std::string read_all(uint64_t limit, std::string_view too_large);

 private:
  ChosenFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
};

// A new file that takes the target's name when committed. Until then the
// target is untouched; a file never committed is removed when the object goes.
class ReplacingFile {
 public:
  // Checks the target and creates "<folder>/.<name>.<random>.part" (O_EXCL,
  // mode 600) beside it. Invalid when the target is a link, is anything but a
  // regular file, or lies inside `cleared` (a folder Tillane empties; may be
  // empty for none); Io when its folder is missing or can't be written.
  static ReplacingFile create(const std::filesystem::path& target, const std::filesystem::path& cleared);
  // The same for a name in one of Tillane's own folders (a photo): no checks,
  // and a link found under the name is replaced by the rename, never followed.
  static ReplacingFile for_own_file(const std::filesystem::path& target);

  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  const std::filesystem::path& temp_path() const { return temp_; }
  // Appends bytes; Io on failure.
  void write(std::string_view bytes);
  // Flushes to disk and closes; Io on failure. The file stays under its temporary name.
  void finish();
  // finish(), then renames it onto the target; Io on failure (the temporary is removed).
  void commit();

 private:
  ReplacingFile(int fd, std::filesystem::path temp, std::filesystem::path target)
      : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
  int fd_ = -1;
  std::filesystem::path temp_, target_;
  bool committed_ = false;
};

// Refuses a target to write as ReplacingFile::create does, without creating anything.
void check_write_target(const std::filesystem::path& target, const std::filesystem::path& cleared);

// Refuses a folder to keep files in: Invalid when it exists and is not a
// folder (a link to one is fine), or lies inside `cleared`. A missing folder
// passes; it is made when first used.
void check_folder_target(const std::filesystem::path& folder, const std::filesystem::path& cleared);

// Whether `path` (existing or not) lies inside `folder`, links resolved.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Creates an empty owner-only file that must not exist yet; a link in its
// place is refused. Io on failure.
void create_private_file(const std::filesystem::path& path);

// An SQLite URI (open with SQLITE_OPEN_URI) that reads the file read-only as
// immutable: nothing is written beside it, not even on a writable medium.
std::string readonly_sqlite_uri(const std::filesystem::path& path);

}  // namespace tillane

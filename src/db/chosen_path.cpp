#include "db/chosen_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "db/clock.h"
#include "errors/app_error.h"

namespace tillane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinkTarget = "That name is a link to another file. Choose a plain file name.";
constexpr const char* kNotWritable = "That is not a file Tillane can write. Choose a plain file name.";
constexpr const char* kClearedFolder =
    "Tillane empties that folder by itself, so nothing saved there is kept. Choose another folder.";

[[noreturn]] void fail_errno(int err) { throw AppError::io(std::strerror(err)); }

void write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno(errno);
    if (n == 0) fail_errno(EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

ChosenFile ChosenFile::open(const fs::path& path, std::string_view hint) {
  // Looked at first, so that a socket or a device is never opened at all.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fail_invalid("That is not a file Tillane can read. " + std::string(hint));
  }
  // Non-blocking, so that a pipe put in its place meanwhile returns at once; it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) fail_errno(errno);
  ChosenFile f(fd, 0);
  if (::fstat(fd, &st) != 0) fail_errno(errno);
  if (!S_ISREG(st.st_mode)) fail_invalid("That is not a file Tillane can read. " + std::string(hint));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  f.size_ = static_cast<uint64_t>(st.st_size);
  return f;
}

ChosenFile::~ChosenFile() {
  if (fd_ >= 0) ::close(fd_);
}

size_t ChosenFile::read(char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd_, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail_errno(errno);
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

std::string ChosenFile::read_all(uint64_t limit, std::string_view too_large) {
  if (size_ > limit) fail_invalid(std::string(too_large));
  std::string out;
  out.resize(static_cast<size_t>(size_));
  size_t got = 0;
  while (true) {
    if (got == out.size()) {
      if (out.size() >= limit) {  // the file grew while being read
        char probe;
        if (read(&probe, 1) > 0) fail_invalid(std::string(too_large));
        break;
      }
      out.resize(static_cast<size_t>(std::min<uint64_t>(limit, out.size() + 65536)));
    }
    size_t n = read(out.data() + got, out.size() - got);
    got += n;
    if (got < out.size()) break;
  }
  out.resize(got);
  return out;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec1, ec2;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec1), ec1);
  fs::path f = fs::weakly_canonical(fs::absolute(folder, ec2), ec2);
  if (ec1 || ec2 || f.empty()) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

void check_write_target(const fs::path& target, const fs::path& cleared) {
  if (target.empty() || !target.has_filename()) fail_invalid(kNotWritable);
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) fail_invalid(kLinkTarget);
    if (!S_ISREG(st.st_mode)) fail_invalid(kNotWritable);
  } else if (errno != ENOENT) {
    fail_errno(errno);
  }
  if (!cleared.empty() && is_inside(target, cleared)) fail_invalid(kClearedFolder);
}

void check_folder_target(const fs::path& folder, const fs::path& cleared) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fail_invalid("That is not a folder Tillane can keep files in. Choose a folder.");
  } else if (errno != ENOENT) {
    fail_errno(errno);
  }
  if (!cleared.empty() && is_inside(folder, cleared)) fail_invalid(kClearedFolder);
}

ReplacingFile ReplacingFile::create(const fs::path& target, const fs::path& cleared) {
  check_write_target(target, cleared);
  return for_own_file(target);
}

ReplacingFile ReplacingFile::for_own_file(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temp = folder / (".tillane-" + new_id() + ".part");
  // O_EXCL | O_NOFOLLOW: never write through a name someone else put there.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail_errno(errno);
  return ReplacingFile(fd, std::move(temp), target);
}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : fd_(o.fd_), temp_(std::move(o.temp_)), target_(std::move(o.target_)), committed_(o.committed_) {
  o.fd_ = -1;
  o.committed_ = true;
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) fail_errno(EBADF);
  write_all(fd_, bytes);
}

void ReplacingFile::finish() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  bool synced = ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && synced) {
    synced = false;
    err = errno;
  }
  if (!synced) fail_errno(err);
}

void ReplacingFile::commit() {
  if (committed_) return;
  finish();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail_errno(errno);
  committed_ = true;
  // The new name reaches the disk with the folder.
  fs::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void create_private_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail_errno(errno);
  ::close(fd);
}

std::string readonly_sqlite_uri(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : abs.native()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out + "?mode=ro&immutable=1";
}

}  // namespace tillane

#include "svc/backup/protected_backup.h"

#include <argon2.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "db/chosen_path.h"
#include "svc/backup/backup_copy.h"
#include "svc/backup/batched_file.h"

namespace tillane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDamaged = "Wrong backup password, or the file is damaged.";
constexpr const char* kNotProtected = "That file is not a protected Tillane backup.";

struct CipherCtx {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(c); }
};

// Wipes a key or plaintext when it goes.
struct Wipe {
  void* p;
  size_t n;
  ~Wipe() { OPENSSL_cleanse(p, n); }
};

void random_bytes(unsigned char* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw AppError::invalid("Couldn't encrypt the backup.");
}

constexpr size_t kChunk = 1 << 20;
constexpr const char* kChooseBackup = "Choose a Tillane backup file.";
// Every plaintext is an SQLite file: whole pages of at least 512 bytes, this header first.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr uint64_t kMinPage = 512;

using Source = std::function<size_t(char*, size_t)>;
using Sink = std::function<void(std::string_view)>;

// Encrypts `n` bytes taken from `src` and hands the whole file to `sink` in
// pieces: magic, salt, nonce, ciphertext, tag. Memory stays at one chunk.
void encrypt_stream(uint64_t n, const Source& src, const Sink& sink, std::string_view password) {
  if (n > kMaxGcmPlaintext) throw AppError::invalid("Couldn't encrypt the backup.");
  unsigned char head[kHeaderLen];
  std::memcpy(head, kBackupMagic.data(), 8);
  unsigned char* salt = head + 8;
  unsigned char* nonce = salt + kSaltLen;
  random_bytes(salt, kSaltLen);
  BackupKey key = derive_backup_key(password, salt);
  Wipe wipe{key.data(), key.size()};
  random_bytes(nonce, kNonceLen);
  CipherCtx ctx;
  bool ok = ctx.c && EVP_EncryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.c, nullptr, nullptr, key.data(), nonce) == 1;
  if (!ok) throw AppError::invalid("Couldn't encrypt the backup.");
  sink(std::string_view(reinterpret_cast<const char*>(head), kHeaderLen));
  std::string plain(std::min<uint64_t>(n, kChunk), '\0'), ct(plain.size() + 16, '\0');
  Wipe wipe_plain{plain.data(), plain.size()};
  uint64_t done = 0;
  while (done < n) {
    size_t len = static_cast<size_t>(std::min<uint64_t>(n - done, plain.size()));
    if (src(plain.data(), len) != len) throw AppError::io("the backup copy ended early");
    int outl = 0;
    if (EVP_EncryptUpdate(ctx.c, reinterpret_cast<unsigned char*>(ct.data()), &outl,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(len)) != 1 ||
        static_cast<size_t>(outl) != len) {
      throw AppError::invalid("Couldn't encrypt the backup.");
    }
    sink(std::string_view(ct.data(), len));
    done += len;
  }
  int fin = 0;
  unsigned char tag[kTagLen];
  ok = EVP_EncryptFinal_ex(ctx.c, tag, &fin) == 1 && fin == 0 &&
       EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
  if (!ok) throw AppError::invalid("Couldn't encrypt the backup.");
  sink(std::string_view(reinterpret_cast<const char*>(tag), kTagLen));
}

struct OwnFd {
  int fd;
  ~OwnFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Room for `bytes` more on the disk that holds `folder`; true when unknown.
bool has_room(const fs::path& folder, uint64_t bytes) {
  struct statvfs v;
  if (::statvfs(folder.c_str(), &v) != 0) return true;
  return static_cast<uint64_t>(v.f_bavail) * v.f_frsize >= bytes;
}

}  // namespace

void write_whole_file(const fs::path& path, std::string_view bytes) {
  ReplacingFile out = ReplacingFile::create(path, {});
  out.write(bytes);
  out.commit();
}

BackupKey derive_backup_key(std::string_view password, const unsigned char* salt) {
  BackupKey key{};
  int rc = argon2id_hash_raw(kBackupKeyPasses, kBackupKeyMemoryKib, kBackupKeyLanes, password.data(),
                             password.size(), salt, kSaltLen, key.data(), key.size());
  if (rc != ARGON2_OK) {
    throw AppError::invalid(std::string("Couldn't use that password: ") + argon2_error_message(rc));
  }
  return key;
}

bool is_protected_backup(const fs::path& path) {
  try {
    ChosenFile in = ChosenFile::open(path, kChooseBackup);
    return starts_with_backup_magic(in);
  } catch (const AppError&) {
    return false;
  }
}

bool starts_with_backup_magic(ChosenFile& file) {
  char head[8];
  return file.read(head, sizeof head) == 8 && std::string_view(head, 8) == kBackupMagic;
}

std::string encode_protected_backup(std::string_view plain, std::string_view password) {
  std::string out;
  out.reserve(kHeaderLen + plain.size() + kTagLen);
  size_t pos = 0;
  encrypt_stream(
      plain.size(),
      [&](char* buf, size_t n) {
        std::memcpy(buf, plain.data() + pos, n);
        pos += n;
        return n;
      },
      [&](std::string_view piece) { out += piece; }, password);
  return out;
}

void decode_protected_backup(const fs::path& source, const fs::path& destination, std::string_view password) {
  ChosenFile in = ChosenFile::open(source, kChooseBackup);
  unsigned char head[kHeaderLen];
  if (in.size() < kHeaderLen || in.read(reinterpret_cast<char*>(head), kHeaderLen) != kHeaderLen ||
      std::string_view(reinterpret_cast<const char*>(head), 8) != kBackupMagic) {
    throw AppError::invalid(kNotProtected);
  }
  // Sizes first: no plain copy has fewer than one page or a part page.
  uint64_t body = in.size() - kHeaderLen;
  if (body < kTagLen || body - kTagLen > kMaxGcmPlaintext) throw AppError::invalid(kDamaged);
  uint64_t n = body - kTagLen;
  if (n < kMinPage || n % kMinPage != 0) throw AppError::invalid(kDamaged);
  BackupKey key = derive_backup_key(password, head + 8);
  Wipe wipe{key.data(), key.size()};
  const unsigned char* nonce = head + 8 + kSaltLen;
  CipherCtx ctx;
  bool ok = ctx.c && EVP_DecryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.c, nullptr, nullptr, key.data(), nonce) == 1;
  if (!ok) throw AppError::invalid(kDamaged);
  std::optional<ReplacingFile> out;
  std::string ct(static_cast<size_t>(std::min<uint64_t>(n, kChunk)), '\0'), plain(ct.size() + 16, '\0');
  Wipe wipe_plain{plain.data(), plain.size()};
  uint64_t done = 0;
  while (done < n) {
    size_t len = static_cast<size_t>(std::min<uint64_t>(n - done, ct.size()));
    if (in.read(ct.data(), len) != len) throw AppError::invalid(kDamaged);
    int outl = 0;
    if (EVP_DecryptUpdate(ctx.c, reinterpret_cast<unsigned char*>(plain.data()), &outl,
                          reinterpret_cast<const unsigned char*>(ct.data()), static_cast<int>(len)) != 1 ||
        static_cast<size_t>(outl) != len) {
      throw AppError::invalid(kDamaged);
    }
    // A wrong password (or a damaged start) shows in the first bytes: refused
    // at once instead of after the whole file.
    if (done == 0) {
      if (std::string_view(plain.data(), kSqliteHeader.size()) != kSqliteHeader) throw AppError::invalid(kDamaged);
      // Room is asked for once the password is known to be right.
      fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
      if (!has_room(folder, n)) {
        fail_invalid("There is not enough free disk space on this computer to open this backup.");
      }
      // Decrypted into a temporary that takes the destination's name only once the tag matches.
      out.emplace(ReplacingFile::create(destination, {}));
    }
    out->write(std::string_view(plain.data(), len));
    done += len;
  }
  unsigned char tag[kTagLen];
  if (in.read(reinterpret_cast<char*>(tag), kTagLen) != kTagLen) throw AppError::invalid(kDamaged);
  // The tag is compared in constant time by the cipher's final step.
  int fin = 0;
  ok = EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
       EVP_DecryptFinal_ex(ctx.c, reinterpret_cast<unsigned char*>(plain.data()), &fin) == 1;
  if (!ok) throw AppError::invalid(kDamaged);
  out->commit();
}

void check_backup_password(std::string_view password) {
  if (utf8_length(password) < 8) fail_invalid("Use a backup password of at least 8 characters.");
}

fs::path make_tmp_dir(const fs::path& data_dir) {
  fs::path tmp = data_dir / "tmp";
  std::error_code ec;
  fs::create_directories(tmp, ec);
  if (ec) throw AppError::io(ec.message());
  fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::replace, ec);
  return tmp;
}

void remove_tmp_dir(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove_all(data_dir / "tmp", ec);
}

std::mutex& tmp_dir_mutex() {
  static std::mutex mu;
  return mu;
}

namespace {

// The export's file work: checks the target, copies from `source` into tmp,
// encrypts into a file beside `path` that then takes its name, removes tmp.
void export_from(db::Db& source, const fs::path& data_dir, const std::string& path, std::string_view password) {
  check_backup_password(password);
  for (const char* live : {"tillane.db", "tillane.db-wal", "tillane.db-shm"}) {
    std::error_code ec;
    if (fs::equivalent(fs::path(path), data_dir / live, ec)) {
      fail_invalid("Choose another file for the protected backup: that one holds the shop's live data.");
    }
  }
  std::lock_guard tmp_held(tmp_dir_mutex());
  // Refused before anything is copied: a target that is not a plain file or
  // sits in the emptied tmp folder. The file is written beside the target and
  // takes its name only when whole, so an older file of that name survives a
  // failure part-way.
  ReplacingFile out = ReplacingFile::create(path, data_dir / "tmp");
  // The plain copy never outlives the command, whatever fails.
  try {
    fs::path tmp = make_tmp_dir(data_dir);
    BackupCopy copy = backup_to_dir(source, tmp, "export", CopyLife::Temporary);
    ChosenFile in = ChosenFile::open(copy.path, kChooseBackup);
    {
      // The disk takes the file while the rest is encrypted, so the flush
      // before its rename finds most of it written.
      OwnFd wb_fd{::open(out.temp_path().c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)};
      std::optional<EarlyWriteback> wb;
      if (wb_fd.fd >= 0) {
        try {
          wb.emplace(wb_fd.fd);
        } catch (const std::exception&) {
        }
      }
      int64_t written = 0;
      encrypt_stream(
          in.size(), [&](char* buf, size_t n) { return in.read(buf, n); },
          [&](std::string_view piece) {
            out.write(piece);
            if (wb) wb->add(written, static_cast<int64_t>(piece.size()));
            written += static_cast<int64_t>(piece.size());
          },
          password);
    }
    out.commit();
  } catch (...) {
    remove_tmp_dir(data_dir);
    throw;
  }
  remove_tmp_dir(data_dir);
}

void audit_export(db::Db& db, const Session& s, const std::string& device_id, const std::string& path) {
  write_audit(db, std::optional<Session>(s), device_id, "backup", "backup", "", "Protected backup saved · " + path);
}

}  // namespace

void backup_export(db::Db& db, const Session& s, const std::string& device_id, const fs::path& data_dir,
                   const std::string& path, std::string_view password) {
  export_from(db, data_dir, path, password);
  audit_export(db, s, device_id, path);
}

void backup_export(AppState& state, const Session& s, const std::string& path, std::string_view password) {
  std::error_code ec;
  if (state.db_path.empty() || !fs::is_regular_file(state.db_path, ec)) {
    // No file to open beside the live connection (a database in memory).
    auto db = state.lock_db();
    backup_export(*db, s, state.device_id, state.data_dir, path, password);
    return;
  }
  // The copy, the key and the encryption hold no command lock: the copy reads
  // a snapshot on its own connection, so sales go on meanwhile.
  {
    db::Db source = open_copy_source(state.db_path);
    export_from(source, state.data_dir, path, password);
  }
  auto db = state.lock_db();
  audit_export(*db, s, state.device_id, path);
}

}  // namespace tillane

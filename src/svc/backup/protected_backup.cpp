#include "svc/backup/protected_backup.h"

#include <argon2.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "base/text.h"
#include "svc/backup/backup_copy.h"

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

}  // namespace

std::string read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AppError::io(std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw AppError::io("could not read " + path_text(path));
  return data;
}

void write_whole_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw AppError::io(std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw AppError::io(std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw AppError::io(std::strerror(errno));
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[8];
  in.read(head, sizeof head);
  return in.gcount() == 8 && std::string_view(head, 8) == kBackupMagic;
}

std::string encode_protected_backup(std::string_view plain, std::string_view password) {
  if (plain.size() > kMaxGcmPlaintext) throw AppError::invalid("Couldn't encrypt the backup.");
  std::string out(kHeaderLen + plain.size() + kTagLen, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(bytes, kBackupMagic.data(), 8);
  unsigned char* salt = bytes + 8;
  unsigned char* nonce = salt + kSaltLen;
  random_bytes(salt, kSaltLen);
  BackupKey key = derive_backup_key(password, salt);
  Wipe wipe{key.data(), key.size()};
  random_bytes(nonce, kNonceLen);
  CipherCtx ctx;
  unsigned char* ct = bytes + kHeaderLen;
  bool ok = ctx.c && EVP_EncryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.c, nullptr, nullptr, key.data(), nonce) == 1;
  // EVP lengths are int: feed the plaintext in slices.
  size_t pos = 0;
  while (ok && pos < plain.size()) {
    size_t len = std::min<size_t>(plain.size() - pos, 1 << 30);
    int outl = 0;
    ok = EVP_EncryptUpdate(ctx.c, ct + pos, &outl, reinterpret_cast<const unsigned char*>(plain.data()) + pos,
                           static_cast<int>(len)) == 1 &&
         static_cast<size_t>(outl) == len;
    pos += len;
  }
  int fin = 0;
  ok = ok && EVP_EncryptFinal_ex(ctx.c, ct + plain.size(), &fin) == 1 && fin == 0 &&
       EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_GET_TAG, kTagLen, ct + plain.size()) == 1;
  if (!ok) throw AppError::invalid("Couldn't encrypt the backup.");
  return out;
}

void decode_protected_backup(const fs::path& source, const fs::path& destination, std::string_view password) {
  std::string file = read_whole_file(source);
  if (file.size() < kHeaderLen || std::string_view(file).substr(0, 8) != kBackupMagic) {
    throw AppError::invalid(kNotProtected);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  BackupKey key = derive_backup_key(password, bytes + 8);
  Wipe wipe{key.data(), key.size()};
  size_t body = file.size() - kHeaderLen;
  if (body < kTagLen || body - kTagLen > kMaxGcmPlaintext) throw AppError::invalid(kDamaged);
  size_t n = body - kTagLen;
  const unsigned char* nonce = bytes + 8 + kSaltLen;
  const unsigned char* ct = bytes + kHeaderLen;
  unsigned char tag[kTagLen];
  std::memcpy(tag, ct + n, kTagLen);
  std::string plain(n, '\0');
  Wipe wipe_plain{plain.data(), plain.size()};
  auto* pt = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx;
  bool ok = ctx.c && EVP_DecryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.c, nullptr, nullptr, key.data(), nonce) == 1;
  size_t pos = 0;
  while (ok && pos < n) {
    size_t len = std::min<size_t>(n - pos, 1 << 30);
    int outl = 0;
    ok = EVP_DecryptUpdate(ctx.c, pt + pos, &outl, ct + pos, static_cast<int>(len)) == 1 &&
         static_cast<size_t>(outl) == len;
    pos += len;
  }
  // The tag is compared in constant time by the cipher's final step.
  int fin = 0;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
       EVP_DecryptFinal_ex(ctx.c, pt + n, &fin) == 1;
  if (!ok) throw AppError::invalid(kDamaged);
  write_whole_file(destination, plain);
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

void backup_export(db::Db& db, const Session& s, const std::string& device_id, const fs::path& data_dir,
                   const std::string& path, std::string_view password) {
  check_backup_password(password);
  for (const char* live : {"tillane.db", "tillane.db-wal", "tillane.db-shm"}) {
    std::error_code ec;
    if (fs::equivalent(fs::path(path), data_dir / live, ec)) {
      fail_invalid("Choose another file for the protected backup: that one holds the shop's live data.");
    }
  }
  // The plain copy never outlives the command, whatever fails.
  try {
    fs::path tmp = make_tmp_dir(data_dir);
    BackupCopy copy = backup_to_dir(db, tmp, "export");
    std::string plain = read_whole_file(copy.path);
    Wipe wipe_plain{plain.data(), plain.size()};
    std::string file = encode_protected_backup(plain, password);
    write_whole_file(fs::path(path), file);
  } catch (...) {
    remove_tmp_dir(data_dir);
    throw;
  }
  remove_tmp_dir(data_dir);
  write_audit(db, std::optional<Session>(s), device_id, "backup", "backup", "", "Protected backup saved · " + path);
}

}  // namespace tillane

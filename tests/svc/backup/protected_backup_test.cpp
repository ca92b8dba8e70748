#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <cstdlib>

#include "backup_shop.h"
#include "db/settings.h"
#include "svc/backup/backup_copy.h"
#include "svc/backup/protected_backup.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse";
constexpr const char* kDamaged = "Wrong backup password, or the file is damaged.";

struct ExportShop : FileShop {
  ExportShop() { sign_in(owner_id); }
  fs::path out() const { return dir.path() / "usb" / "shop.tillanebackup"; }
  Reply export_to(const fs::path& p, const std::string& password = kPassword) {
    fs::create_directories(p.parent_path());
    return call("backup_export", Json{{"path", p.string()}, {"password", password}});
  }
};

// Runs python3 on a script; its standard output, or "FAILED: …".
std::string run_python(const fs::path& dir, const std::string& script) {
  fs::path file = dir / "check.py";
  write_file(file, script);
  std::string cmd = "python3 " + file.string() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "FAILED: popen";
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = pclose(p);
  return rc == 0 ? out : "FAILED: " + out;
}

constexpr const char* kPyKdf = R"(
from cryptography.hazmat.primitives.kdf.argon2 import Argon2id
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
import os, sys
def key(pw, salt):
    return Argon2id(salt=salt, length=32, iterations=2, lanes=1, memory_cost=19456).derive(pw)
)";

TEST(ProtectedBackup, ExportRoundTripsAndLeavesNoPlainCopy) {
  ExportShop shop;
  ASSERT_EQ(code_of(shop.export_to(shop.out())), "ok") << message_of(shop.export_to(shop.out()));
  std::string file = read_file(shop.out());
  ASSERT_GE(file.size(), 52u + 4096u);
  EXPECT_EQ(file.substr(0, 8), std::string("TLNEBK1\0", 8));
  EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
  EXPECT_TRUE(is_protected_backup(shop.out()));

  fs::path plain = shop.dir.path() / "plain.db";
  decode_protected_backup(shop.out(), plain, kPassword);
  EXPECT_EQ(fs::file_size(plain), file.size() - 52);
  db::Db copy = db::Db::open(plain);
  EXPECT_EQ(copy.opt_text("PRAGMA quick_check"), "ok");
  EXPECT_EQ(*get_setting(copy, "business.name"), "Shifa Pharmacy");

  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup' AND entity = 'backup' "
                       "AND user_name = 'Sana' AND summary = 'Protected backup saved · " +
                       shop.out().string() + "'"),
            1);
}

TEST(ProtectedBackup, TwoExportsDifferCompletely) {
  ExportShop shop;
  fs::path a = shop.dir.path() / "a.tillanebackup", b = shop.dir.path() / "b.tillanebackup";
  ASSERT_EQ(code_of(shop.export_to(a)), "ok");
  ASSERT_EQ(code_of(shop.export_to(b)), "ok");
  std::string fa = read_file(a), fb = read_file(b);
  ASSERT_EQ(fa.size(), fb.size());
  EXPECT_NE(fa.substr(8, 16), fb.substr(8, 16));   // salt
  EXPECT_NE(fa.substr(24, 12), fb.substr(24, 12)); // nonce
  EXPECT_NE(fa.substr(36, 64), fb.substr(36, 64)); // ciphertext
}

TEST(ProtectedBackup, PasswordRules) {
  struct Case {
    std::string password;
    bool accepted;
  } cases[] = {
      {"seven77", false},
      {"", false},
      {"        ", true},                              // eight spaces
      {"\u00e9\u00e9\u00e9\u00e9\u0928\u0928\u0928\u0928", true},  // eight characters, sixteen-plus bytes
  };
  for (const auto& c : cases) {
    ExportShop shop;
    auto r = shop.export_to(shop.out(), c.password);
    if (c.accepted) {
      EXPECT_EQ(code_of(r), "ok") << message_of(r);
      fs::path plain = shop.dir.path() / "plain.db";
      EXPECT_NO_THROW(decode_protected_backup(shop.out(), plain, c.password));
    } else {
      EXPECT_EQ(message_of(r), "Use a backup password of at least 8 characters.");
      EXPECT_FALSE(fs::exists(shop.out()));
      EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
    }
  }
}

TEST(ProtectedBackup, ExportNeedsTheSettingsPermission) {
  ExportShop shop;
  shop.sign_in(shop.cashier_id);
  auto r = shop.export_to(shop.out());
  EXPECT_EQ(code_of(r), "forbidden");
  EXPECT_EQ(message_of(r), "Your role can't save protected backups. Ask the owner to change your permissions.");
  shop.set_session_none();
  EXPECT_EQ(code_of(shop.export_to(shop.out())), "no_session");
  EXPECT_FALSE(fs::exists(shop.out()));
}

TEST(ProtectedBackup, AFailedWriteRemovesThePlainCopy) {
  ExportShop shop;
  auto r2 = shop.call("backup_export", Json{{"path", (shop.dir.path() / "gone" / "x").string()}, {"password", kPassword}});
  EXPECT_EQ(code_of(r2), "io");
  EXPECT_TRUE(message_of(r2).starts_with("File error: "));
  EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE summary LIKE 'Protected backup saved%'"), 0);
  // The live database and its journal files are never written over.
  for (const char* name : {"tillane.db", "tillane.db-wal", "tillane.db-shm"}) {
    fs::path live = shop.data_dir / name;
    if (!fs::exists(live)) continue;
    std::string before = read_file(live);
    auto r = shop.call("backup_export", Json{{"path", live.string()}, {"password", kPassword}});
    EXPECT_EQ(message_of(r), "Choose another file for the protected backup: that one holds the shop's live data.");
    EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
  }
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM users"), 2);
}

TEST(ProtectedBackup, ExportOverAnExistingFileReplacesIt) {
  ExportShop shop;
  fs::create_directories(shop.out().parent_path());
  write_file(shop.out(), std::string(10'000'000, 'z'));
  ASSERT_EQ(code_of(shop.export_to(shop.out())), "ok");
  EXPECT_LT(fs::file_size(shop.out()), 10'000'000u);
  EXPECT_NO_THROW(decode_protected_backup(shop.out(), shop.dir.path() / "p.db", kPassword));
}

TEST(ProtectedBackup, DamageAndWrongPasswordsAreRefused) {
  ExportShop shop;
  ASSERT_EQ(code_of(shop.export_to(shop.out())), "ok");
  const std::string good = read_file(shop.out());
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* name;
    std::string file;
    std::string password;
    const char* message;
  };
  auto flip = [&](size_t at) {
    std::string f = good;
    f[at] = static_cast<char>(f[at] ^ 0x01);
    return f;
  };
  std::vector<Case> cases = {
      {"wrong password", good, "correct horsE", kDamaged},
      {"salt byte", flip(8), kPassword, kDamaged},
      {"nonce byte", flip(30), kPassword, kDamaged},
      {"ciphertext byte", flip(40), kPassword, kDamaged},
      {"tag byte", flip(good.size() - 1), kPassword, kDamaged},
      {"truncated", good.substr(0, good.size() - 100), kPassword, kDamaged},
      {"header and a short body", good.substr(0, 51), kPassword, kDamaged},
      {"header only", good.substr(0, 36), kPassword, kDamaged},
      {"shorter than a header", good.substr(0, 35), kPassword, "That file is not a protected Tillane backup."},
      {"magic byte", flip(0), kPassword, "That file is not a protected Tillane backup."},
      {"plain database", read_file(shop.data_dir / "tillane.db"), kPassword,
       "That file is not a protected Tillane backup."},
  };
  for (const auto& c : cases) {
    fs::path src = shop.dir.path() / "case.bin", dst = shop.dir.path() / "case.db";
    write_file(src, c.file);
    fs::remove(dst);
    try {
      decode_protected_backup(src, dst, c.password);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Invalid) << c.name;
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
    EXPECT_FALSE(fs::exists(dst)) << c.name;
  }
}

TEST(ProtectedBackup, AnIndependentImplementationReadsAndWritesTheFormat) {
  if (std::system("python3 -c 'from cryptography.hazmat.primitives.kdf.argon2 import Argon2id' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-cryptography with Argon2id is not installed";
  }
  ExportShop shop;
  ASSERT_EQ(code_of(shop.export_to(shop.out())), "ok");
  fs::path theirs_plain = shop.dir.path() / "theirs.db";
  // Their decryption of our file.
  std::string out = run_python(shop.dir.path(), std::string(kPyKdf) + R"(
d = open(sys.argv[0].replace('check.py', 'usb/shop.tillanebackup'), 'rb').read()
assert d[:8] == b'TLNEBK1\x00'
pt = AESGCM(key(b'correct horse', d[8:24])).decrypt(d[24:36], d[36:], None)
open(sys.argv[0].replace('check.py', 'theirs.db'), 'wb').write(pt)
print('ok')
)");
  ASSERT_EQ(out, "ok\n");
  db::Db theirs = db::Db::open(theirs_plain);
  EXPECT_EQ(*get_setting(theirs, "business.name"), "Shifa Pharmacy");

  // Our decryption of their file, made from that plain copy with another password.
  out = run_python(shop.dir.path(), std::string(kPyKdf) + R"(
base = sys.argv[0].replace('check.py', '')
pt = open(base + 'theirs.db', 'rb').read()
salt, nonce = os.urandom(16), os.urandom(12)
ct = AESGCM(key('pässwörd 8'.encode(), salt)).encrypt(nonce, pt, None)
open(base + 'made.tillanebackup', 'wb').write(b'TLNEBK1\x00' + salt + nonce + ct)
print('ok')
)");
  ASSERT_EQ(out, "ok\n");
  fs::path ours = shop.dir.path() / "ours.db";
  decode_protected_backup(shop.dir.path() / "made.tillanebackup", ours, "pässwörd 8");
  EXPECT_EQ(read_file(ours), read_file(theirs_plain));
}

TEST(ProtectedBackup, TargetsWhereNothingWouldBeKeptAreRefusedBeforeAnyCopy) {
  ExportShop shop;
  fs::path usb = shop.dir.path() / "usb";
  fs::create_directories(usb);
  fs::create_directories(shop.data_dir / "tmp");
  write_file(usb / "notes.txt", "keep");
  fs::create_symlink(usb / "notes.txt", usb / "link.tillanebackup");
  fs::create_symlink(usb / "made-by-link.tillanebackup", usb / "dangling.tillanebackup");
  ASSERT_EQ(::mkfifo((usb / "pipe.tillanebackup").c_str(), 0600), 0);
  const char* kLink = "That name is a link to another file. Choose a plain file name.";
  const char* kNotFile = "That is not a file Tillane can write. Choose a plain file name.";
  const char* kCleared =
      "Tillane empties that folder by itself, so nothing saved there is kept. Choose another folder.";
  struct Case {
    const char* rule;
    fs::path target;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a named pipe", usb / "pipe.tillanebackup", kNotFile},
      {"the null device", "/dev/null", kNotFile},
      {"a folder", usb, kNotFile},
      {"a link to a file", usb / "link.tillanebackup", kLink},
      {"a dangling link", usb / "dangling.tillanebackup", kLink},
      {"the data folder's tmp", shop.data_dir / "tmp" / "shop.tillanebackup", kCleared},
  };
  for (const auto& c : cases) {
    Reply r;
    ASSERT_TRUE(returns_promptly([&] {
      r = shop.call("backup_export", Json{{"path", c.target.string()}, {"password", kPassword}});
    })) << c.rule;
    EXPECT_EQ(code_of(r), "invalid") << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
  }
  EXPECT_EQ(read_file(usb / "notes.txt"), "keep");
  EXPECT_FALSE(fs::exists(usb / "made-by-link.tillanebackup"));
  EXPECT_FALSE(fs::exists(shop.data_dir / "tmp" / "shop.tillanebackup"));
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE summary LIKE 'Protected backup saved%'"), 0);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(usb)) files += e.path().filename().string().starts_with(".");
  EXPECT_EQ(files, 0u);  // no temporary left beside the targets
}

// The child exports again and again over an older good file; it is killed as
// soon as anything in the folder changes. The older file must still be whole.
TEST(ProtectedBackup, AnExportKilledPartWayKeepsTheOlderFileWhole) {
  TempDir t;
  fs::path data = t.path() / "data";
  write_padded_shops({{{"Shifa Pharmacy", 1500}, data / "tillane.db"}});
  fs::path usb = t.path() / "usb";
  fs::create_directories(usb);
  const fs::path target = usb / "shop.tillanebackup";
  const std::string older = "an older protected backup, whole";
  write_file(target, older);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      auto state = open_file_state(data);
      auto db = state->lock_db();
      Session s = load_session(*db, owner_of(*db));
      for (;;) backup_export(*db, s, state->device_id, data, target.string(), kPassword);
    } catch (...) {
    }
    _exit(2);
  }
  auto changed = [&] {
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(usb)) {
      (void)e;
      ++entries;
    }
    return entries != 1 || read_file(target) != older;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!changed() && std::chrono::steady_clock::now() < deadline) {
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the exporting child stopped by itself";
  EXPECT_EQ(read_file(target), older);
}

// A 2 GiB file that starts with the magic is refused at its first block, in
// a child whose address space could not hold the file even once.
TEST(ProtectedBackup, AHugeFileWithTheMagicIsRefusedWithoutHoldingIt) {
  TempDir t;
  fs::path src = t.path() / "huge.tillanebackup", dst = t.path() / "restore.db";
  {
    std::string head(kBackupMagic);
    head += std::string(28, '\x5a');  // salt and nonce
    write_file(src, head);
    ASSERT_EQ(::truncate(src.c_str(), static_cast<off_t>(kHeaderLen + (uint64_t{1} << 31) + kTagLen)), 0);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{512} << 20);
    ::setrlimit(RLIMIT_AS, &lim);
    try {
      decode_protected_backup(src, dst, kPassword);
    } catch (const AppError& e) {
      _exit(e.message() == kDamaged ? 0 : 3);
    } catch (const std::bad_alloc&) {
      _exit(4);
    } catch (...) {
      _exit(5);
    }
    _exit(6);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: another message, 4: out of memory";
  EXPECT_FALSE(fs::exists(dst));
  for (const auto& e : fs::directory_iterator(t.path())) EXPECT_EQ(e.path(), src);
}

}  // namespace
}  // namespace tillane::testing

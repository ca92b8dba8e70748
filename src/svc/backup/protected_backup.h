// The protected backup file: magic "TLNEBK1\0", a 16-byte salt, a 12-byte
// nonce, then the plain copy encrypted with AES-256-GCM (tag last) under an
// Argon2id key of the user's password. Pure functions over files; the export
// copies from a connection of its own and locks the database only for its
// audit entry.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/session.h"
#include "db/chosen_path.h"
#include "db/connection.h"

namespace tillane {

inline constexpr std::string_view kBackupMagic{"TLNEBK1\0", 8};
inline constexpr size_t kSaltLen = 16;
inline constexpr size_t kNonceLen = 12;
inline constexpr size_t kTagLen = 16;
inline constexpr size_t kHeaderLen = 8 + kSaltLen + kNonceLen;
inline constexpr uint32_t kBackupKeyMemoryKib = 19'456;
inline constexpr uint32_t kBackupKeyPasses = 2;
inline constexpr uint32_t kBackupKeyLanes = 1;
inline constexpr uint64_t kMaxGcmPlaintext = uint64_t{1} << 36;

using BackupKey = std::array<unsigned char, 32>;

// Argon2id of the password's UTF-8 bytes; Invalid "Couldn't use that password: …".
BackupKey derive_backup_key(std::string_view password, const unsigned char* salt);

// Whether the file's first 8 bytes are the magic (false when unreadable).
bool is_protected_backup(const std::filesystem::path& path);
// Reads the next 8 bytes of an open file: whether they are the magic.
bool starts_with_backup_magic(ChosenFile& file);

// The whole protected file for a plaintext (fresh salt, then key, then nonce).
std::string encode_protected_backup(std::string_view plain, std::string_view password);

// Checks and decrypts `source` into `destination`, a chunk at a time (the
// destination takes its name only when the tag matches). Sizes that no plain
// copy has, and a first block that is not an SQLite header, are refused
// before the rest is read.
void decode_protected_backup(const std::filesystem::path& source, const std::filesystem::path& destination,
                             std::string_view password);

// Writes a whole file beside `path` and renames it into place; Io on failure.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// The command's body: checks the password and the target, makes a plain
// "export" copy in <data>/tmp, encrypts it a chunk at a time into a new file
// beside `path` that then takes its name, removes tmp, writes the audit entry.
void backup_export(db::Db& db, const Session& s, const std::string& device_id,
                   const std::filesystem::path& data_dir, const std::string& path, std::string_view password);

// The command: the same from a read snapshot on a connection of its own on
// state.db_path, with the database mutex taken only for the audit entry (a
// state with no database file copies under the mutex as above).
void backup_export(AppState& state, const Session& s, const std::string& path, std::string_view password);

// Held by whoever uses <data>/tmp (the export, the restore), so two never
// share it. Taken after the database mutex, never before.
std::mutex& tmp_dir_mutex();

// Checks the password's length (8 characters at least) before anything locks.
void check_backup_password(std::string_view password);

// Makes <data>/tmp (owner-only) and gives its path; Io on failure.
std::filesystem::path make_tmp_dir(const std::filesystem::path& data_dir);
// Removes <data>/tmp with everything in it, ignoring failures.
void remove_tmp_dir(const std::filesystem::path& data_dir);

}  // namespace tillane

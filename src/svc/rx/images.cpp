#include "svc/rx/images.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/base64.h"
#include "base/text.h"
#include "db/clock.h"
#include "errors/app_error.h"

namespace tillane {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPhotoBytes = 15 * 1024 * 1024;
// Base64 of kMaxPhotoBytes: anything longer is refused before decoding.
constexpr size_t kMaxPhotoText = 20'971'520;
constexpr const char* kUnreadable = "The image could not be read.";
constexpr const char* kTooLarge = "The image is larger than 15 MB. Take a smaller photo.";

// The file type the bytes really are, or none.
std::optional<std::string> sniff_type(const std::string& b) {
  if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
  if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) return "webp";
  if (b.size() >= 3 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[2]) == 0xFF) return "jpg";
  return std::nullopt;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The photo folder, made if missing; Io when it cannot be, or when it is not
// a real folder inside the data folder.
fs::path photo_folder(const fs::path& data_dir) {
  if (data_dir.empty()) throw AppError::io("no data folder");
  std::error_code ec;
  fs::path dir = data_dir / "prescriptions";
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io(ec.message());
  fs::path real = fs::canonical(dir, ec);
  if (ec || real != fs::canonical(data_dir, ec) / "prescriptions" || ec || !fs::is_directory(real))
    throw AppError::io("the prescriptions folder is not a folder of the data folder");
  return real;
}

// The photo file when `stored` is a well-formed path whose real location is a
// regular file directly inside the data folder's photo folder.
std::optional<fs::path> resolve(const fs::path& data_dir, const std::string& stored, const std::string& id) {
  auto rel = checked_photo_path(stored, id);
  if (!rel || data_dir.empty()) return std::nullopt;
  std::error_code ec;
  fs::path folder = fs::canonical(data_dir, ec) / "prescriptions";
  if (ec || fs::canonical(data_dir / "prescriptions", ec) != folder || ec) return std::nullopt;
  fs::path file = fs::canonical(data_dir / *rel, ec);
  if (ec || file.parent_path() != folder || !fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

}  // namespace

bool is_uuid_text(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

std::optional<std::string> checked_photo_path(const std::string& stored, const std::string& id) {
  if (!is_uuid_text(id)) return std::nullopt;
  for (const char* type : {"png", "webp", "jpg"}) {
    std::string want = "prescriptions/" + id + "." + type;
    if (stored == want) return want;
  }
  return std::nullopt;
}

bool StagedPhoto::publish() {
  if (!file_) return false;
  try {
    file_->commit();
    return true;
  } catch (const AppError&) {
    file_.reset();
    return false;
  }
}

StagedPhoto stage_prescription_photo(const fs::path& data_dir, const std::string& id, const std::string& image_data) {
  auto comma = image_data.find(',');
  if (comma == std::string::npos) fail_invalid(kUnreadable);
  std::string_view payload = std::string_view(image_data).substr(comma + 1);
  if (payload.size() > kMaxPhotoText) fail_invalid(kTooLarge);
  auto bytes = decode_base64(payload);
  if (!bytes) fail_invalid(kUnreadable);
  if (bytes->size() > kMaxPhotoBytes) fail_invalid(kTooLarge);
  auto type = sniff_type(*bytes);
  if (!type) fail_invalid(kUnreadable);
  if (!is_uuid_text(id)) fail_invalid(kUnreadable);

  fs::path folder = photo_folder(data_dir);
  std::string name = id + "." + *type;
  ReplacingFile file = ReplacingFile::for_own_file(folder / name);
  file.write(*bytes);
  file.finish();
  return StagedPhoto(std::move(file), "prescriptions/" + name);
}

void remove_prescription_photo(const fs::path& data_dir, const std::string& stored, const std::string& id) {
  auto file = resolve(data_dir, stored, id);
  if (!file) return;
  std::error_code ec;
  fs::remove(*file, ec);
}

std::optional<std::string> prescription_image(db::Db& db, const fs::path& data_dir, const std::string& id) {
  auto& st = db.cached("SELECT image_path FROM prescriptions WHERE id = ?1");
  st.bind_all(id);
  std::optional<std::string> stored;
  if (st.step()) stored = st.opt_text(0);
  st.reset();
  if (!stored) return std::nullopt;
  auto file = resolve(data_dir, *stored, id);
  if (!file) return std::nullopt;
  std::string bytes;
  try {
    bytes = ChosenFile::open(*file, "").read_all(kMaxPhotoBytes, kTooLarge);
  } catch (const AppError&) {
    return std::nullopt;
  }
  std::string media = stored->ends_with(".png") ? "image/png" : stored->ends_with(".webp") ? "image/webp" : "image/jpeg";
  return "data:" + media + ";base64," + encode_base64(bytes);
}

}  // namespace tillane

#include "svc/rx/images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "db/clock.h"
#include "svc/customers/customer_fixture.h"
#include "svc/rx/prescription_save.h"

namespace tillane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jfif";
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

std::string b64(const std::string& bytes) {
  static const char* d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out.push_back(d[(n >> k) & 63]);
  }
  if (size_t rest = bytes.size() - i) {
    uint32_t n = uint8_t(bytes[i]) << 16 | (rest == 2 ? uint8_t(bytes[i + 1]) << 8 : 0);
    out += {d[(n >> 18) & 63], d[(n >> 12) & 63], rest == 2 ? d[(n >> 6) & 63] : '=', '='};
  }
  return out;
}

class Photos : public ::testing::Test, public CustomerShop {
 protected:
  TempDir dir;
  std::string patient = customer("Photo patient");
  Session owner = sign_in_owner();

  RxInput input(const std::optional<std::string>& image = std::nullopt) {
    RxInput in;
    in.customer_id = patient;
    in.date_written = "2025-03-01";
    in.lines.push_back(RxLineInput{panadol, 1, "1+0+1", 5, 10, std::nullopt});
    in.image_data = image;
    return in;
  }
  std::string save(const RxInput& in) {
    auto db = state.lock_db();
    return save_prescription(*db, owner, state.device_id, dir.path(), in);
  }
  std::optional<std::string> image(const std::string& id) {
    auto db = state.lock_db();
    return prescription_image(*db, dir.path(), id);
  }
  std::optional<std::string> stored(const std::string& id) {
    auto db = state.lock_db();
    return db->opt_text("SELECT image_path FROM prescriptions WHERE id = ?1", id);
  }
  void set_stored(const std::string& id, const std::string& path) {
    auto db = state.lock_db();
    db->run("UPDATE prescriptions SET image_path = ?2 WHERE id = ?1", id, path);
  }
  // Every file in the photo folder, temporaries included.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path() / "prescriptions", ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string refusal(const RxInput& in) {
    try {
      save(in);
    } catch (const AppError& e) {
      return e.message();
    }
    return "saved";
  }
};

TEST_F(Photos, StoredByWhatTheBytesAreAndReadBack) {
  struct Case {
    const char* rule;
    std::string header;
    std::string bytes;
    std::string type;
    std::string media;
  };
  const std::vector<Case> cases = {
      {"jpeg", "data:image/jpeg;base64", kJpeg, "jpg", "image/jpeg"},
      {"png", "data:image/png;base64", kPng, "png", "image/png"},
      {"webp", "data:image/webp;base64", kWebp, "webp", "image/webp"},
      {"no header", "", kJpeg, "jpg", "image/jpeg"},
      {"header that says otherwise", "data:image/png;base64", kJpeg, "jpg", "image/jpeg"},
  };
  for (const auto& c : cases) {
    std::string id = save(input(c.header + "," + b64(c.bytes)));
    std::string rel = "prescriptions/" + id + "." + c.type;
    EXPECT_EQ(stored(id), rel) << c.rule;
    EXPECT_EQ(read_file(dir.path() / rel), c.bytes) << c.rule;
    EXPECT_EQ(image(id), "data:" + c.media + ";base64," + b64(c.bytes)) << c.rule;
    EXPECT_EQ(ok("get_prescription", {{"id", id}})["hasImage"], true) << c.rule;
  }
  EXPECT_EQ(files().size(), cases.size());
  EXPECT_EQ(image("no-such-prescription"), std::nullopt);
  EXPECT_EQ(image(save(input())), std::nullopt);
}

TEST_F(Photos, UnreadableOrOversizedPhotosAreRefusedAndLeaveNoFile) {
  std::string big(15 * 1024 * 1024, '\0');
  big.replace(0, kPng.size(), kPng);
  std::string too_big = big + "x";
  struct Case {
    const char* rule;
    std::string data;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no comma", "data:image/png;base64", "The image could not be read."},
      {"empty text", "", "The image could not be read."},
      {"line break", "data:image/png;base64," + b64(kPng).insert(8, "\n"), "The image could not be read."},
      {"padding missing", "data:image/jpeg;base64," + b64(kJpeg + "ab").substr(0, 14), "The image could not be read."},
      {"a text file named png", "data:image/png;base64," + b64("just some text\n"), "The image could not be read."},
      {"a gif", "data:image/gif;base64," + b64("GIF89a....."), "The image could not be read."},
      {"one byte over", "data:image/png;base64," + b64(too_big), "The image is larger than 15 MB. Take a smaller photo."},
      {"text too long to decode", "data:image/png;base64," + std::string(20'971'521, '*'),
       "The image is larger than 15 MB. Take a smaller photo."},
  };
  for (const auto& c : cases) {
    std::string before = writes();
    EXPECT_EQ(refusal(input(c.data)), c.message) << c.rule;
    EXPECT_EQ(writes(), before) << c.rule;
    EXPECT_EQ(files(), std::vector<std::string>{}) << c.rule;
  }
  // Exactly 15 MB is taken.
  std::string id = save(input("data:image/png;base64," + b64(big)));
  EXPECT_EQ(fs::file_size(dir.path() / ("prescriptions/" + id + ".png")), big.size());
}

TEST_F(Photos, AFailedSaveKeepsTheEarlierPhotoAndLeavesNoTemporary) {
  std::string id = save(input("data:image/png;base64," + b64(kPng)));
  RxInput again = input("data:image/png;base64," + b64(kPng + "newer"));
  again.id = id;
  again.doctor_id = "no-such-doctor";  // fails on the foreign key, after the photo was written aside
  EXPECT_EQ(refusal(again).rfind("Database error: ", 0), 0u);
  EXPECT_EQ(files(), std::vector<std::string>{id + ".png"});
  EXPECT_EQ(image(id), "data:image/png;base64," + b64(kPng));

  // A save without a photo keeps it; a new one replaces it.
  RxInput plain = input();
  plain.id = id;
  save(plain);
  EXPECT_EQ(image(id), "data:image/png;base64," + b64(kPng));
  again.doctor_id.reset();
  save(again);
  EXPECT_EQ(image(id), "data:image/png;base64," + b64(kPng + "newer"));
  EXPECT_EQ(files(), std::vector<std::string>{id + ".png"});
}

TEST_F(Photos, RemovingThePhotoClearsThePathAndDeletesTheFile) {
  std::string id = save(input("data:image/jpeg;base64," + b64(kJpeg)));
  RxInput rm = input();
  rm.id = id;
  rm.remove_image = true;
  save(rm);
  EXPECT_EQ(stored(id), std::nullopt);
  EXPECT_EQ(files(), std::vector<std::string>{});
  EXPECT_EQ(image(id), std::nullopt);
  EXPECT_EQ(ok("get_prescription", {{"id", id}})["hasImage"], false);
  EXPECT_EQ(ok("list_prescriptions", {{"filter", "all"}})[0]["hasImage"], false);
}

TEST_F(Photos, PathsOnlyFromACheckedIdAndType) {
  std::string id = new_id();
  struct Case {
    std::string stored;
    std::string id;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"prescriptions/" + id + ".png", id, true},
      {"prescriptions/" + id + ".webp", id, true},
      {"prescriptions/" + id + ".jpg", id, true},
      {"prescriptions/" + id + ".gif", id, false},
      {"prescriptions/" + id + ".jpeg", id, false},
      {"prescriptions/" + new_id() + ".png", id, false},
      {"/etc/" + id + ".png", id, false},
      {"prescriptions\\" + id + ".png", id, false},
      {"./prescriptions/" + id + ".png", id, false},
      {"prescriptions/../" + id + ".png", id, false},
      {"prescriptions/../../x.png", "../../x", false},
      {"prescriptions/" + id + ".png", "../../x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_photo_path(c.stored, c.id).has_value(), c.ok) << c.stored;
  for (const char* bad : {"../../etc/passwd", "..", "ABCDEF00-0000-7000-8000-000000000000", "", "x"})
    EXPECT_FALSE(is_uuid_text(bad)) << bad;
}

TEST_F(Photos, AnIdThatIsNoUuidWritesNoFile) {
  RxInput in = input("data:image/png;base64," + b64(kPng));
  in.id = "../../outside";
  std::string before = writes();
  EXPECT_EQ(refusal(in), "The image could not be read.");
  EXPECT_EQ(writes(), before);
  EXPECT_FALSE(fs::exists(dir.path() / "outside.png"));
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(Photos, StoredPathsThatLeadOutReadAsNoPhoto) {
  std::string id = save(input("data:image/png;base64," + b64(kPng)));
  fs::path outside = dir.path().parent_path() / ("secret-" + id + ".png");
  write_file(outside, kPng);
  AtScopeEnd cleanup([&] { fs::remove(outside); });

  set_stored(id, outside.string());  // absolute
  EXPECT_EQ(image(id), std::nullopt);
  set_stored(id, "prescriptions/../../" + outside.filename().string());
  EXPECT_EQ(image(id), std::nullopt);

  // A symbolic link inside the folder that points out.
  fs::path own = dir.path() / ("prescriptions/" + id + ".png");
  fs::remove(own);
  fs::create_symlink(outside, own);
  set_stored(id, "prescriptions/" + id + ".png");
  EXPECT_EQ(image(id), std::nullopt);
  // Removing the photo does not follow it out either.
  RxInput rm = input();
  rm.id = id;
  rm.remove_image = true;
  save(rm);
  EXPECT_TRUE(fs::exists(outside));

  // A file deleted by hand is no photo, without an error.
  std::string other = save(input("data:image/jpeg;base64," + b64(kJpeg)));
  fs::remove(dir.path() / ("prescriptions/" + other + ".jpg"));
  EXPECT_EQ(image(other), std::nullopt);
}

TEST_F(Photos, ThePhotoFolderMustBeARealFolderInside) {
  std::string linked = save(input());
  std::string id_for_link = linked;
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir.path() / "prescriptions");
  RxInput in = input("data:image/png;base64," + b64(kPng));
  std::string before = writes();
  EXPECT_EQ(refusal(in).rfind("File error: ", 0), 0u);
  EXPECT_EQ(writes(), before);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Nor is a photo read through it.
  write_file(elsewhere / (id_for_link + ".png"), kPng);
  set_stored(linked, "prescriptions/" + id_for_link + ".png");
  EXPECT_EQ(image(linked), std::nullopt);
}

TEST_F(Photos, PhotoFilesAreOwnerOnlyAndAPipeInTheirPlaceReadsAsNoPhoto) {
  std::string id = save(input("data:image/png;base64," + b64(kPng)));
  fs::path file = dir.path() / ("prescriptions/" + id + ".png");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A named pipe under the photo's name is no photo, and never holds the connection.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto answer = std::async(std::launch::async, [&] { return image(id); });
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    int w = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked reader go
    if (w >= 0) ::close(w);
    FAIL() << "reading the photo blocked on a pipe";
  }
  EXPECT_EQ(answer.get(), std::nullopt);
}

}  // namespace
}  // namespace tillane::testing

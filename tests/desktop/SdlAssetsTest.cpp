// The two asset sources over one folder: plain files and SDL's SDL_RWops give the same bytes,
// sizes and heads for every file (binary, empty, larger than one read block, names with blanks
// and parentheses, a link that stays inside), refuse the same names (absolute, "..", NUL, links
// and linked folders leading out, a folder taken for a file) and the same oversized reads; and
// the free functions read through whichever source is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "sdl/SdlAssets.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using eng::assets::AssetSource;
using Status = eng::assets::Read::Status;

// Builds a small tree for each test: the root holds the files that must be readable, while
// secret.txt and the outside folder lie beside it and can be reached only by leaving the root.
class SdlAssetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::log::setEcho(false);
        const char* tmp = std::getenv("VEL_TEST_TMP");
        // The test name and process id keep cases that run at the same time from deleting each
        // other's tree.
        base_ = fs::path(tmp && *tmp ? tmp : "/tmp") /
                ("sdl-assets-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        root_ = base_ / "root";
        fs::create_directories(root_ / "sub dir");
        fs::create_directories(base_ / "outside");
        write(base_ / "secret.txt", "secret");
        write(base_ / "outside" / "secret.txt", "secret");
        // Holds each byte value once, among them NUL, CR and LF, so a source that stops at NUL or
        // translates line ends would be noticed. Its length of 256 is what the limit checks rely
        // on.
        std::string binary;
        for (int i = 0; i < 256; ++i) binary += char(i);
        // The big file has 307200 + 7 + 256 = 307463 bytes. That is no multiple of 1024, so a
        // block reader ends on a partial block, and the byte pattern at the end reveals a lost or
        // shifted tail.
        files_ = {
            {"binary.bin", binary},
            {"empty.txt", ""},
            {"big.bin", std::string(300 * 1024 + 7, '\x5a') + binary},
            {"Button (1).png", "parens"},
            {"sub dir/a b (2).txt", "nested"},
        };
        for (const auto& [name, bytes] : files_) write(root_ / name, bytes);
        // A relative link target counts from the folder of the link, so this one stays in the root
        // and the next one leads to the file beside it.
        fs::create_symlink("binary.bin", root_ / "alias.bin");
        fs::create_symlink("../secret.txt", root_ / "link-out.txt");
        // Leads out through a folder in the middle of a name, so checking only the last part of a
        // path for links would miss it.
        fs::create_symlink(base_ / "outside", root_ / "dir-out");
        files_.emplace_back("alias.bin", binary);  // a link that stays inside is a file

        sources_ = {{"files", eng::assets::makeFileSource(root_)},
                    {"SDL_RWops", eng::sdl::makeSdlAssetSource(root_)}};
    }
    // The asset root is shared by the whole process, so it is moved off this tree before the tree
    // is deleted.
    void TearDown() override {
        eng::assets::setRoot("assets");
        fs::remove_all(base_);
    }
    // The stream is a temporary and closes within the statement, so the bytes are on disk when the
    // function returns. Binary mode keeps them unchanged.
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    fs::path base_, root_;
    std::vector<std::pair<std::string, std::string>> files_;  // name, content
    // The first half of each pair is only the label that appears in failure messages.
    std::vector<std::pair<std::string, std::shared_ptr<const AssetSource>>> sources_;
};

TEST_F(SdlAssetsTest, BothSourcesGiveTheSameBytesSizesAndHeadsForEveryFile) {
    for (const auto& [what, source] : sources_) {
        SCOPED_TRACE(what);
        for (const auto& [name, content] : files_) {
            const eng::assets::Read read = source->readWhole(name, eng::assets::kMaxAssetBytes);
            ASSERT_EQ(read.status, Status::ok) << name << ": " << read.why;
            // Built from iterators and not from a C string, so the NUL in the binary file does not
            // cut the comparison short.
            EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), content) << name;
            EXPECT_TRUE(source->exists(name)) << name;
            EXPECT_EQ(source->size(name), content.size()) << name;
            // A file shorter than 33 bytes gives all it has, since substr stops at the end as
            // well. For empty.txt the head must be present but empty, which is why its presence is
            // checked apart from its content.
            const auto head = source->readHead(name, 33);
            ASSERT_TRUE(head) << name;
            EXPECT_EQ(std::string(head->begin(), head->end()), content.substr(0, 33)) << name;
            EXPECT_TRUE(source->locate(name)) << name;
        }
        // A limit below the file's size refuses it whole.
        const eng::assets::Read small = source->readWhole("binary.bin", 255);
        // The file has 256 bytes, so a limit of 255 is one too few. The result is a failure
        // without bytes, not the first 255; the next check shows that the limit itself is still
        // allowed.
        EXPECT_EQ(small.status, Status::broken);
        EXPECT_TRUE(small.bytes.empty());
        EXPECT_EQ(source->readWhole("binary.bin", 256).status, Status::ok) << "exactly fits";
        EXPECT_EQ(source->readWhole("no such.txt", 100).status, Status::missing);
        EXPECT_FALSE(source->exists("Binary.bin")) << "names are exact";
    }
}

TEST_F(SdlAssetsTest, NoNameReachesOutsideTheRootThroughEitherSource) {
    // The names are std::string because the last one contains a NUL. Its s suffix keeps the part
    // after the NUL; as a plain literal it would end at "binary.bin", an existing file that reads
    // without trouble.
    const std::string unsafe[] = {
        "../secret.txt",
        "/etc/passwd",
        (base_ / "secret.txt").string(),
        (root_ / "binary.bin").string(),  // absolute, even inside
        "sub dir/../../secret.txt",
        "sub dir/../binary.bin",  // no dot-dot at all
        "..",
        ".",
        "",
        "link-out.txt",
        "dir-out/secret.txt",
        "binary.bin\0../../secret.txt"s,
    };
    for (const auto& [what, source] : sources_) {
        SCOPED_TRACE(what);
        for (const std::string& name : unsafe) {
            // Replaces NUL by a visible 0 in a copy for the messages; the name passed to the
            // source stays as it is.
            std::string shown = name;
            for (char& ch : shown)
                if (ch == '\0') ch = '0';
            const eng::assets::Read read = source->readWhole(name, eng::assets::kMaxAssetBytes);
            // Only "not ok" is asked for the whole list; the exact status is checked below for two
            // of its names.
            EXPECT_NE(read.status, Status::ok) << shown;
            EXPECT_TRUE(read.bytes.empty()) << shown;
            EXPECT_FALSE(source->exists(name)) << shown;
            EXPECT_FALSE(source->size(name)) << shown;
            EXPECT_FALSE(source->readHead(name, 8)) << shown;
            EXPECT_FALSE(source->locate(name)) << shown;
        }
        EXPECT_EQ(source->readWhole("link-out.txt", 100).status, Status::unsafe);
        EXPECT_EQ(source->readWhole("../secret.txt", 100).status, Status::unsafe);
        EXPECT_FALSE(source->exists("sub dir")) << "a folder is not a file";
        EXPECT_NE(source->readWhole("sub dir", 100).status, Status::ok);
    }
}

TEST_F(SdlAssetsTest, TheFreeFunctionsReadThroughTheInstalledSource) {
    // One call installs the source and also sets the root, as the next check confirms.
    eng::sdl::useSdlAssets(root_);
    EXPECT_EQ(eng::assets::root(), root_);
    auto bytes = eng::assets::readFile("sub dir/a b (2).txt");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "nested");
    EXPECT_EQ(eng::assets::size("binary.bin"), 256u);
    // Starts after the successful reads, so the captured lines belong to the two failing reads
    // below. A name that leads out is logged as broken with its reason, an absent file as missing.
    eng::log::Capture capture;
    EXPECT_FALSE(eng::assets::readFile("link-out.txt"));
    EXPECT_TRUE(capture.contains("broken asset: link-out.txt (name leads outside the asset root)"));
    EXPECT_FALSE(eng::assets::readFile("gone.txt"));
    EXPECT_TRUE(capture.contains("missing asset: gone.txt"));
}

}  // namespace

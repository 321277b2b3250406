// Resolution of request paths against the local root, without a server.
#include "gateway/local_mode.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tkv::LocalTarget;
using tkv::resolveLocalPath;

namespace {

// Runs the test from inside a scratch directory holding one private file.
class LocalRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("tkv-root-" + std::to_string(::getpid()));
        fs::create_directories(base_ / "site");
        std::ofstream(base_ / "private.txt") << "private";
        std::ofstream(base_ / "site/index.html") << "home";
        previous_ = fs::current_path();
        fs::current_path(base_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(base_);
    }
    fs::path base_, previous_;
};

TEST_F(LocalRootTest, AnEmptyRootServesNothingEvenUnderTheWorkingDirectory) {
    const std::string privatePath = (base_ / "private.txt").string();
    for (const std::string root : {"", " ", "\t"})
        EXPECT_EQ(resolveLocalPath(root, privatePath).outcome, LocalTarget::Outcome::NotFound)
            << "root '" << root << "'";
    // A chosen root, relative to the working directory, still serves.
    const LocalTarget home = resolveLocalPath("site", "/");
    EXPECT_EQ(home.outcome, LocalTarget::Outcome::Found);
    EXPECT_EQ(home.path, (base_ / "site/index.html").string());
    EXPECT_EQ(resolveLocalPath("site", "/../private.txt").outcome,
              LocalTarget::Outcome::Forbidden);
}

} // namespace

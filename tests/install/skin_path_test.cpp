// Where the program finds its skin: a real folder tree laid out as an install is (a prefix
// with its program folder and its data folder) beside a folder the program is started from.
#include "platform/skin/skin_path.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Checks the order in which FindSkinFile tries its three places, and what it returns when none
// holds a skin. A Place stands for one of them, and the fixture turns it into a folder, a skin
// path or a written skin file, so each table row states set-up and expected result in the same
// terms. FindSkinFile is given just the working and program folders, so it must work out the data
// folder from the paths it gets. The last test needs no tree and checks RunningProgramDir alone.
enum Place { Nowhere, WorkingDir, DataDir, BesideProgram };

// A temporary prefix with the install's program and data folders, and a working folder
// outside it.
class InstallTree : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = qz_test::NewTempFolder("qz-skin-path");
        // With an empty root the joins below would give relative paths, and the folders would be
        // made in the current directory.
        ASSERT_FALSE(root_.empty());
        working_ = root_ / "elsewhere";
        // Joining an absolute path would drop the prefix, so both install macros must be relative.
        program_ = root_ / "prefix" / QZ_INSTALL_BINDIR;
        data_ = root_ / "prefix" / QZ_INSTALL_DATADIR / "qz-firmware-upgrade";
        for (const fs::path &folder : {working_, program_, data_})
            fs::create_directories(folder);
    }
    void TearDown() override {
        // TearDown runs even after SetUp stopped at its assertion, with root_ still empty.
        if (!root_.empty())
            fs::remove_all(root_);
    }

    fs::path FolderOf(Place place) const {
        switch (place) {
        case WorkingDir:
            return working_;
        case DataDir:
            return data_;
        case BesideProgram:
            return program_;
        case Nowhere:
            break;
        }
        // Nowhere gives an empty path, so SkinIn(Nowhere) would be relative to the current
        // directory; callers handle Nowhere first.
        return {};
    }
    fs::path SkinIn(Place place) const { return FolderOf(place) / "Skins" / "KromoBlue.smf"; }

    void PutSkin(Place place) const {
        fs::create_directories(SkinIn(place).parent_path());
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // any lookup.
        std::ofstream(SkinIn(place)) << "QDialog { background-color: #e8eef6; }\n";
    }

    fs::path root_, working_, program_, data_;
};

struct LookupRow {
    const char *name;
    // A view of the array its braces create, which lasts as long as the rows initialised in place.
    std::initializer_list<Place> skins;
    Place found;
};

TEST_F(InstallTree, TheFirstPlaceHoldingTheSkinWins) {
    const LookupRow rows[] = {
        {"no skin anywhere", {}, Nowhere},
        {"only in the working folder", {WorkingDir}, WorkingDir},
        {"only in the installed data folder", {DataDir}, DataDir},
        {"only beside the program", {BesideProgram}, BesideProgram},
        {"working folder before data folder", {DataDir, WorkingDir}, WorkingDir},
        {"data folder before beside the program", {BesideProgram, DataDir}, DataDir},
        {"working folder before beside the program", {BesideProgram, WorkingDir}, WorkingDir},
        {"in all three", {WorkingDir, DataDir, BesideProgram}, WorkingDir},
    };
    for (const LookupRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Skins left by the row before would otherwise decide this one.
        for (Place place : {WorkingDir, DataDir, BesideProgram})
            fs::remove_all(FolderOf(place) / "Skins");
        for (Place place : row.skins)
            PutSkin(place);

        const fs::path found = FindSkinFile(working_, program_);
        if (row.found == Nowhere) {
            EXPECT_TRUE(found.empty()) << found;
        } else {
            EXPECT_TRUE(fs::equivalent(found, SkinIn(row.found))) << found;
            // The path is handed to the skin loader as it is: it must lead to the file.
            EXPECT_TRUE(std::ifstream(found).good()) << found;
        }
    }
}

TEST_F(InstallTree, AFolderNamedLikeTheSkinIsPassedOver) {
    // A folder at the skin's exact path: a lookup that tested existence alone would stop here.
    fs::create_directories(SkinIn(WorkingDir));
    PutSkin(DataDir);
    EXPECT_TRUE(fs::equivalent(FindSkinFile(working_, program_), SkinIn(DataDir)));
}

TEST_F(InstallTree, ARelativeWorkingFolderGivesARelativePath) {
    PutSkin(WorkingDir);
    const fs::path previous = fs::current_path();
    fs::current_path(working_);
    const fs::path found = FindSkinFile(".", program_);
    // The current directory belongs to the whole process, so it is put back before the check,
    // which compares spelling and needs no file.
    fs::current_path(previous);
    EXPECT_EQ(found, fs::path(".") / "Skins" / "KromoBlue.smf");
}

TEST(RunningProgramDirTest, IsTheFolderThatHoldsThisTestProgram) {
    EXPECT_TRUE(fs::equivalent(RunningProgramDir(), QZ_TEST_PROGRAM_DIR));
}

} // namespace

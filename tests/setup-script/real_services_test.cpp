// The script reader with the real services: placeholders from a loaded "setup.csv" and the
// installer's message box (answered through its seam).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "Stringtable.h"
#include "script_reader.h"
#include "setup_message.h"
#include "setup_services.h"
#include "setup_strings.h"

namespace {

// Runs the script reader with the services of the installer itself, from text files to messages.
// SetUp makes a new temporary folder the current one; a test then writes its files, loads the
// strings and only afterwards reads the script, because placeholders and error texts come from the
// loaded table. Messages land in messages_ and are answered with OK, so no window waits for a
// click. The current folder, the string table and the handler outlive a single test, so TearDown
// puts them back or clears them.
class RealServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() / ("setup-script-" + std::to_string(random()));
        std::filesystem::create_directories(folder_);
        previous_ = std::filesystem::current_path();
        // LoadSetupStringsFor receives only a language, so "setup.csv" is found through the
        // current folder.
        std::filesystem::current_path(folder_);
        ClearStringtables();
        previousHandler_ = SetSetupMessageHandler([this](const SetupMessage& message) {
            messages_.push_back(message);
            return SetupBox::kIdOk;
        });
    }
    void TearDown() override {
        // The handler of this test holds a pointer to the fixture and must be gone before the
        // fixture is destroyed.
        SetSetupMessageHandler(previousHandler_);
        ClearStringtables();
        // The test folder has to stop being the current one first, because Windows does not delete
        // the current folder of a process.
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void Write(const char* name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // when the reader opens it.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    std::wstring SourceFolder() const {
        return folder_.wstring() + static_cast<wchar_t>(std::filesystem::path::preferred_separator);
    }

    std::filesystem::path folder_, previous_;
    SetupMessageHandler previousHandler_;
    std::vector<SetupMessage> messages_;
};

TEST_F(RealServicesTest, PlaceholdersComeFromTheStringTable) {
    Write("setup.csv",
          "LANGUAGE,English\r\n"
          "GAME_NAME,Veskar: Gold\r\n"
          "GAME_FOLDER,$GAME_NAME Games\r\n");
    Write("setup.dat", "A:$GAME_NAME\r\nG:$GAME_FOLDER %0\r\nJ:Costs 10$ only\r\nZ:$GAME_NAME\r\nL:1\r\n");
    ASSERT_TRUE(LoadSetupStringsFor("English"));

    CSetupObject setup;
    setup.services = RealSetupServices();
    setup.sourceFolder = SourceFolder();
    setup.debugMode = true;
    ASSERT_TRUE(ReadSetupScript(setup));
    ASSERT_TRUE(ApplySetupScript(setup));
    EXPECT_EQ(SetupProductName(), L"Veskar: Gold");
    // The text for $GAME_FOLDER contains $GAME_NAME, which is replaced in turn, while "%0" is left
    // as it stands.
    EXPECT_EQ(setup.startMenuFolderName, L"Veskar: Gold Games %0");
    // The '$' is followed by a blank, so its name is empty and the missing-string text takes its
    // place. The blank itself stays.
    EXPECT_EQ(setup.defaultSubFolderName, L"Costs 10!!! MISSING STRING only");
    // Only the 'Z' line is reported, which takes debug mode, and its placeholder is already
    // replaced in the message.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              L"Warning: The following setup.dat line was not recognized as command\n\nZ:Veskar: Gold");
    EXPECT_EQ(messages_[0].flags, SetupBox::kOk);
}

TEST_F(RealServicesTest, MissingScriptShowsTheLocalizedReadError) {
    Write("setup.csv", "LANGUAGE,English\r\nSETUP_STR_ERR_FILE_READ,Cannot read %1.\r\n");
    ASSERT_TRUE(LoadSetupStringsFor("English"));
    CSetupObject setup;
    setup.services = RealSetupServices();
    setup.sourceFolder = SourceFolder();
    EXPECT_FALSE(ReadSetupScript(setup));
    EXPECT_EQ(setup.resultCode, kResultInterErr);
    ASSERT_EQ(messages_.size(), 1u);
    // The last dot comes from the "%1." of the text, not from the file name.
    EXPECT_EQ(messages_[0].text, L"Cannot read " + SourceFolder() + L"setup.dat.");
    EXPECT_EQ(messages_[0].flags, SetupBox::kIconError);
}

}  // namespace

// Applying the setup script: every command letter, the options, the log groups and the failures.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "setup_strings.h"

namespace {

// A minimal usable script around `body`.
std::string Script(const std::string& body) { return body + "L:100\r\n"; }

// Joins both names of each item, so one comparison of lists checks sources, destinations and their
// order. The '>' cannot be part of a Windows file name and so separates them clearly.
StringList Sources(const ItemList<CSetupFileItem>& items) {
    StringList names;
    for (const auto& item : items) names.push_back(item->sourceName + L">" + item->destination);
    return names;
}

TEST(ApplyScript, SimpleSettingCommands) {
    ScriptRun run;
    run.setup.applicationTitle = L"%0 Setup";
    // Colons cut a line into tokens, but the last value of these commands takes the whole rest
    // with its colons, so "Demo: Part 2" and "Software\Q:V" arrive complete.
    ASSERT_TRUE(run.Apply(Script("A:Demo: Part 2\r\nG:Games:Veskar\r\nJ:Sub\r\nR:Software\\Q:V\r\n")));
    EXPECT_EQ(SetupProductName(), L"Demo: Part 2");
    // The "%0" set in the title beforehand gives way to the product name from the 'A' line.
    EXPECT_EQ(run.setup.applicationTitle, L"Demo: Part 2 Setup");
    EXPECT_EQ(run.setup.startMenuFolderName, L"Games:Veskar");
    EXPECT_EQ(run.setup.defaultSubFolderName, L"Sub");
    EXPECT_EQ(run.setup.productRegistryKey, L"Software\\Q:V");
    EXPECT_EQ(run.setup.totalInstallSize, 100);
    EXPECT_EQ(run.checksumLoads, 1);
}

// Holds the values that stay when a script leaves a command out. Script still adds an 'L' line,
// because no script is usable without a total size.
TEST(ApplyScript, DefaultsWithoutCommands) {
    ScriptRun run;
    ASSERT_TRUE(run.Apply(Script("; only a comment\r\n")));
    const CSetupObject& s = run.setup;
    EXPECT_EQ(s.installFolder, L"C:\\Program Files\\Quellon");
    EXPECT_EQ(s.productRegistryKey, L"Software\\Quellon");
    EXPECT_EQ(s.startMenuFolderName, L"Quellon");
    EXPECT_EQ(s.defaultSubFolderName, L"Quellon");
    EXPECT_EQ(s.directXMode, DirectXMode::Dialog);
    EXPECT_TRUE(s.installOpenAL && s.offerAllUsers && s.showWelcomePage && s.showResultOnSuccess);
    EXPECT_FALSE(s.showLicensePage || s.showInfoPage || s.fixedInstallFolder);
    EXPECT_EQ(s.forceInstallMode, ForceInstallMode::No);
}

// The prefix chooses the base: "0x10" is 16 and "010", read as octal, is 8. Leading blanks and
// trailing text are ignored, so " 77kB" gives 77, and 5000000000 needs more than 32 bits. A size
// of 0 is treated like no number at all.
TEST(ApplyScript, TotalSizeReadWithAutomaticBase) {
    const struct {
        const char* line;
        bool usable;
        int64_t size;
    } cases[] = {
        {"L:1234", true, 1234},
        {"L:0x10", true, 16},
        {"L:010", true, 8},
        {"L: 77kB", true, 77},
        {"L:5000000000", true, 5000000000LL},
        {"L:0", false, 0},
        {"L:abc", false, 0},
        {"L:", false, 0},
        {"L", false, 0},
    };
    for (const auto& c : cases) {
        // A new run for each row, so that a size from the row before cannot hide a failed read.
        ScriptRun run;
        EXPECT_EQ(run.Apply(std::string(c.line) + "\r\n"), c.usable) << c.line;
        EXPECT_EQ(run.setup.totalInstallSize, c.size) << c.line;
    }
}

TEST(ApplyScript, ScriptFailuresStopAtOnce) {
    // Both scripts go on with a valid 'L' and a 'G' line after the bad one. The failure can then
    // come only from the bad line, and the 'G' value shows whether reading went on.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"'C' with 3 tokens", "C:LABEL:check.txt\r\nL:100\r\nG:after\r\n"},
        {"'L' without a number", "L:none\r\nL:100\r\nG:after\r\n"},
    };
    for (const auto& c : cases) {
        ScriptRun run;
        EXPECT_FALSE(run.Apply(c.text)) << c.name;
        EXPECT_EQ(run.setup.startMenuFolderName, L"Quellon") << c.name << ": later lines applied";
        EXPECT_EQ(run.checksumLoads, 0) << c.name << ": checksum list loaded";
    }
    // A missing 'L' line can be noticed only at the end, so Apply fails here after it has carried
    // out the 'G' line.
    ScriptRun missingSize;
    EXPECT_FALSE(missingSize.Apply("A:Complete\r\nF:a.txt:a.txt\r\nG:x\r\n"));
    EXPECT_EQ(missingSize.setup.startMenuFolderName, L"x");  // every line was applied
}

TEST(ApplyScript, FileItemsCarryGroupsDiscAndVolume) {
    ScriptRun run;
    run.volumes[L"data\\big.pak"] = 3;
    // The order of lines matters: 'U' and 'C' lines affect the items that come after them. The
    // command letter may be lower case, and the 'F' line with too few tokens is dropped without
    // failing the script.
    ASSERT_TRUE(run.Apply(Script("U:D:uninst.exe:Key:Name\r\n"
                                 "F:data\\big.pak:data\\big.pak\r\n"
                                 "X:a.txt:C:\\x\\a.txt\r\n"
                                 "C:DISC1:check.txt:disc\\data:x\r\n"
                                 "f:a::b\r\n"
                                 "F:too-few\r\n")));
    const auto& files = run.setup.fileList;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]->destination, L"data\\big.pak");
    // The volume is looked up by source name. The names missing from the table get -1, as the next
    // item shows.
    EXPECT_EQ(files[0]->volumeIndex, 3);
    EXPECT_EQ(files[0]->logGroups, StringList{L"uninst.log"});
    // The 'C' line comes later, so this item belongs to no disc.
    EXPECT_EQ(files[0]->disc, nullptr);
    EXPECT_EQ(files[1]->destination, L"C:\\x\\a.txt");
    // An 'X' line copies a file outside the log groups, although "uninst.log" is open at this
    // point.
    EXPECT_TRUE(files[1]->logGroups.empty());
    EXPECT_EQ(files[1]->volumeIndex, -1);
    EXPECT_EQ(files[2]->sourceName, L"a");
    // "a::b" is cut into "a", an empty token and "b". The destination is the rest joined again, an
    // empty text, a colon and "b".
    EXPECT_EQ(files[2]->destination, L":b");
    ASSERT_EQ(run.setup.discs.size(), 1u);
    // The item keeps a plain pointer to a disc that the setup's list owns, so the disc has to live
    // as long as its items.
    EXPECT_EQ(files[2]->disc, run.setup.discs[0].get());
    EXPECT_EQ(run.setup.discs[0]->volumeLabel, L"DISC1");
    EXPECT_EQ(run.setup.discs[0]->checkFile, L"check.txt");
    EXPECT_EQ(run.setup.discs[0]->discFolder, L"disc\\data:x");
    EXPECT_EQ(run.setup.currentDisc, nullptr);  // reset after the last line
}

TEST(ApplyScript, FolderCopyExpandsAtOnceOnlyWithoutDisc) {
    ScriptRun run;
    // Before the 'C' line each folder is listed at once and becomes one item per file. After it
    // the source lies on another disc, so one folder item stands for the whole folder. Three
    // folders with two files each and two folder items make the eight entries below.
    ASSERT_TRUE(run.Apply(Script("U:X:un.exe:K:N\r\n"
                                 "D:Maps:Data\\Maps\r\n"
                                 "DN:Sounds:Snd\r\n"
                                 "Dn:Other:Oth\r\n"
                                 "C:DISC2:c.txt:\r\n"
                                 "D:Video:C:\\Video\r\n"
                                 "DN:Music:Mus\r\n")));
    // Video and Music do not appear here, which shows that folders after the 'C' line were not
    // listed.
    EXPECT_EQ(run.expandedFolders, (StringList{L"C:\\src\\Maps", L"C:\\src\\Sounds", L"C:\\src\\Other"}));
    const auto& files = run.setup.fileList;
    EXPECT_EQ(Sources(files), (StringList{L"Maps\\1.txt>Data\\Maps\\1.txt", L"Maps\\2.txt>Data\\Maps\\2.txt",
                                          L"Sounds\\1.txt>Snd\\1.txt", L"Sounds\\2.txt>Snd\\2.txt",
                                          L"Other\\1.txt>Oth\\1.txt", L"Other\\2.txt>Oth\\2.txt",
                                          L"Video>C:\\Video", L"Music>Mus"}));
    EXPECT_EQ(files[0]->logGroups, StringList{L"un.log"});
    EXPECT_TRUE(files[2]->logGroups.empty());           // DN: no log groups
    EXPECT_EQ(files[4]->logGroups, StringList{L"un.log"});  // 'n' is not the flag
    EXPECT_TRUE(files[6]->folderItem);
    EXPECT_EQ(files[6]->disc, run.setup.discs[0].get());
    EXPECT_EQ(files[6]->logGroups, StringList{L"un.log"});
    EXPECT_TRUE(files[7]->folderItem && files[7]->logGroups.empty());
}

TEST(ApplyScript, FinalActionsKeepTheExpandedLineUpToTen) {
    ScriptRun run;
    run.strings[L"README"] = L"Read me";
    std::string body = "O:+:D:readme%L.txt|$README\r\nw:-:S:setup.exe|Run\r\n";
    // Nine lines after the first two make eleven. The entries from index 2 to 9 are extra0 to
    // extra7, so extra8 is the one too many.
    for (int i = 0; i < 9; ++i) body += "E:-:A:createdesktop|extra" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(run.Apply(Script(body)));
    ASSERT_EQ(run.setup.finalActions.size(), kMaxFinalActions);
    // The whole line is kept, command letter included. Only the '$' placeholder is replaced, and
    // "%L" is still there.
    EXPECT_EQ(run.setup.finalActions[0], L"O:+:D:readme%L.txt|Read me");
    EXPECT_EQ(run.setup.finalActions[1], L"w:-:S:setup.exe|Run");
    EXPECT_EQ(run.setup.finalActions[9], L"E:-:A:createdesktop|extra7");  // the eleventh is dropped
}

// The letters after 'S' may stand in any order and case: 'A' puts an argument token before the
// target, 'D' sends the shortcut to the desktop and 'T' to the send-to list. An unknown letter
// such as 'X' leaves it in the start menu. Of the eight shortcut lines one has too few tokens, and
// the others split into three, two and two.
TEST(ApplyScript, ShortcutFlags) {
    ScriptRun run;
    ASSERT_TRUE(run.Apply(Script("U:D:u.exe:K:N\r\n"
                                 "S:Game:bin\\game.exe\r\n"
                                 "SA:Game Safe:-safe -log:bin\\game.exe\r\n"
                                 "SD:Game:C:\\bin\\game.exe\r\n"
                                 "sad:Game:-x:bin\\game.exe\r\n"
                                 "ST:Send:send.exe\r\n"
                                 "SaT:Send:-a:send.exe\r\n"
                                 "SX:Other:o.exe\r\n"
                                 "SA:TooFew\r\n")));
    const auto& menu = run.setup.startMenuShortcuts;
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0]->sourceName, L"Game");
    EXPECT_EQ(menu[0]->destination, L"bin\\game.exe");
    EXPECT_EQ(menu[0]->extraText, L"");
    EXPECT_EQ(menu[0]->logGroups, StringList{L"u.log"});
    EXPECT_EQ(menu[0]->disc, nullptr);
    EXPECT_EQ(menu[1]->extraText, L"-safe -log");
    EXPECT_EQ(menu[1]->destination, L"bin\\game.exe");
    EXPECT_EQ(menu[2]->sourceName, L"Other");
    ASSERT_EQ(run.setup.desktopShortcuts.size(), 2u);
    // The target takes the rest of the line, so the colon after the drive letter is kept.
    EXPECT_EQ(run.setup.desktopShortcuts[0]->destination, L"C:\\bin\\game.exe");
    EXPECT_EQ(run.setup.desktopShortcuts[1]->extraText, L"-x");
    ASSERT_EQ(run.setup.sendToShortcuts.size(), 2u);
    EXPECT_EQ(run.setup.sendToShortcuts[1]->extraText, L"-a");
}

TEST(ApplyScript, LogGroupLines) {
    ScriptRun run;
    run.setup.currentDisc = nullptr;
    // The open groups form a stack: "U:D" and "U:X" push, and a bare "U:N" pops the latest. The
    // 'A' line and the "protect" line stand while two groups are open and so concern both; the
    // later lines show what happens while the stack empties and is filled again.
    ASSERT_TRUE(run.Apply(Script("U:D:uninstall.exe:GameKey:The Game\r\n"
                                 "U:X:tools\\editor.v2.exe:EdKey:Editor: Pro\r\n"
                                 "A:Product\r\n"
                                 "U:x:protect\r\n"
                                 "U:F:protect.txt\r\n"
                                 "U:P:Path:C:\\x\r\n"
                                 "U:N\r\n"
                                 "U:S:Saves\\Profiles\r\n"
                                 "U:f:temp.ini\r\n"
                                 "U:N:protect\r\n"
                                 "U:N\r\n"
                                 "U:N\r\n"
                                 "U:X:noext:K\r\n"
                                 "U:X:.hidden:K2:N2\r\n")));
    const auto& groups = run.setup.logGroups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->name, L"uninstall.log");
    EXPECT_EQ(groups[0]->groupList, StringList{L"uninstall.log"});
    // 'D' marks a log in the install folder, and 'X', as in the next group, one that is not.
    EXPECT_TRUE(groups[0]->inInstallFolder);
    EXPECT_EQ(groups[0]->uninstallerCommand, L"uninstall.exe");
    EXPECT_EQ(groups[0]->uninstallKeyName, L"GameKey");
    EXPECT_EQ(groups[0]->displayName, L"The Game");
    // Only the last extension is exchanged, so the ".v2" stays in the name.
    EXPECT_EQ(groups[1]->name, L"tools\\editor.v2.log");
    // The list is a copy of the open stack when the group starts, outer group first. The first
    // group's list is therefore not extended by the second.
    EXPECT_EQ(groups[1]->groupList, (StringList{L"uninstall.log", L"tools\\editor.v2.log"}));
    EXPECT_FALSE(groups[1]->inInstallFolder);
    EXPECT_EQ(groups[1]->displayName, L"Editor: Pro");
    EXPECT_EQ(groups[2]->name, L".hidden.log");
    // Taken over when the 'A' line is read. The group ".hidden.log" opens later and is not part of
    // it.
    EXPECT_EQ(run.setup.productLogGroups, (StringList{L"uninstall.log", L"tools\\editor.v2.log"}));
    // "protect" marks both open groups once; the 'N' line holding "protect" closes nothing.
    EXPECT_EQ(groups[0]->entries, StringList{L"Q:protect"});
    EXPECT_EQ(groups[1]->entries, StringList{L"Q:protect"});
    // The letter after 'U' may have either case here: both 'F' and 'f' add a file to delete.
    EXPECT_EQ(run.setup.deleteFileList, (StringList{L"protect.txt", L"temp.ini"}));
    EXPECT_EQ(run.setup.removeFolderList, StringList{L"Saves\\Profiles"});
    // The entry takes the rest of the line, so the path keeps its drive colon.
    EXPECT_EQ(run.setup.pEntries, StringList{L"Path:C:\\x"});
    // Two real closes and one extra on an empty stack; the 4-token line opens nothing.
    EXPECT_EQ(run.setup.openLogGroups, StringList{L".hidden.log"});
}

// The extension starts at the last dot, so "a.b.c" becomes "a.b.log" and "x." becomes "x.log". A
// dot at the very start does not count as one, so ".exe" gets ".log" appended, and an empty name
// gives just ".log".
TEST(ApplyScript, LogGroupNames) {
    const struct {
        const wchar_t* program;
        const wchar_t* name;
    } cases[] = {
        {L"uninst.exe", L"uninst.log"}, {L"a.b.c", L"a.b.log"}, {L"noext", L"noext.log"},
        {L".exe", L".exe.log"},         {L"x.", L"x.log"},      {L"", L".log"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogGroupNameFor(c.program), c.name) << c.program;
}

TEST(ApplyScript, InstallFolderLineParts) {
    ScriptRun run;
    // The second line is cut into "I", "N", "D" and "\Games\Veskar". With the base "N" in either
    // case the drive letter and the token after it are joined again, and only then do key, value
    // name and suffix follow. The base "S" joins nothing, so its path is the single token "Game".
    ASSERT_TRUE(run.Apply(Script("I:programfiles:Quellon\\Veskar\r\n"
                                 "I:N:D:\\Games\\Veskar\r\n"
                                 "i:n:E:\\Old:Software\\Q:Path:Data\r\n"
                                 "I:S:Game:Software\\Q:Folder:Sub\r\n"
                                 "I:N:relative\r\n")));
    ASSERT_EQ(run.resolved.size(), 5u);
    const auto& r = run.resolved;
    EXPECT_EQ(r[0].path, L"Quellon\\Veskar");
    // A line without a registry part passes empty texts for it.
    EXPECT_EQ(r[0].key, L"");
    EXPECT_EQ(r[1].path, L"D:\\Games\\Veskar");
    EXPECT_EQ(r[2].base, L"n");
    EXPECT_EQ(r[2].path, L"E:\\Old");
    EXPECT_EQ(r[2].key, L"Software\\Q");
    EXPECT_EQ(r[2].valueName, L"Path");
    EXPECT_EQ(r[2].suffix, L"Data");
    EXPECT_EQ(r[3].path, L"Game");
    EXPECT_EQ(r[3].key, L"Software\\Q");
    EXPECT_EQ(r[3].valueName, L"Folder");
    EXPECT_EQ(r[3].suffix, L"Sub");
    EXPECT_EQ(r[4].path, L"relative");  // no drive colon to glue back
    // The resolver of the fixture answers with base and path joined by '|', which shows which line
    // was resolved last.
    EXPECT_EQ(run.setup.installFolder, L"N|relative");  // the last 'I' line wins
}

TEST(ApplyScript, PicturesAndThresholds) {
    ScriptRun run;
    int loads = 0;
    // Counts the calls: a picture whose weight is no number is still loaded, while the line with
    // too few tokens is not.
    run.setup.services.loadPicture = [&loads](CSetupObject&, CPictureItem&) { ++loads; };
    ASSERT_TRUE(run.Apply("P:pic1.bmp:1\r\nP:pic2.bmp:2.5\r\nP:pic3.bmp:0.5\r\nP:bad.bmp:heavy\r\nP:few\r\nL:1000\r\n"));
    const auto& pictures = run.setup.pictureList;
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(loads, 4);
    EXPECT_EQ(pictures[0]->path, L"C:\\src\\pic1.bmp");
    EXPECT_DOUBLE_EQ(pictures[1]->weight, 2.5);
    // "heavy" is no number and counts as weight 0 instead of dropping the picture.
    EXPECT_DOUBLE_EQ(pictures[3]->weight, 0.0);
    // Weights 1, 2.5, 0.5, 0 over 1000 bytes: 250 bytes per unit of weight.
    EXPECT_EQ(pictures[0]->threshold, 0);
    EXPECT_EQ(pictures[1]->threshold, 250);
    EXPECT_EQ(pictures[2]->threshold, 875);
    EXPECT_EQ(pictures[3]->threshold, 1000);
}

TEST(ApplyScript, PictureThresholdsWithoutWeight) {
    ScriptRun run;
    // Extreme weights with the largest 64-bit size: "nan" is not a usable number, and two weights
    // of 1e308 add up to more than a double can hold. The thresholds must still come out as
    // numbers of at least 0.
    ASSERT_TRUE(run.Apply("P:a.bmp:0\r\nP:b.bmp:nan\r\nP:c.bmp:1e308\r\nP:d.bmp:1e308\r\nP:e.bmp:1\r\nL:0x7fffffffffffffff\r\n"));
    for (const auto& picture : run.setup.pictureList) EXPECT_GE(picture->threshold, 0);
    ScriptRun none;
    // With a total weight of 0 there is nothing to divide by, so the second picture stays at
    // threshold 0.
    ASSERT_TRUE(none.Apply("P:a.bmp:0\r\nP:b.bmp:0\r\nL:100\r\n"));
    EXPECT_EQ(none.setup.pictureList[1]->threshold, 0);
}

TEST(ApplyScript, Options) {
    ScriptRun run;
    // Key names are matched in any letter case. An unknown key or a line without a value changes
    // nothing and does not stop the script.
    ASSERT_TRUE(run.Apply(Script("q:WELCOME:NO\r\n"
                                 "Q:license:yes\r\nQ:license:maybe\r\n"
                                 "Q:harddest:Yes\r\n"
                                 "Q:showresultok:no\r\n"
                                 "Q:directx:silent\r\nQ:directx:sometimes\r\n"
                                 "Q:openAL:no\r\n"
                                 "Q:forceinstall:SILENT\r\n"
                                 "Q:gameexplorer:Game.gdf.dll:x\r\n"
                                 "Q:geplaytask:Play:game.exe\r\nQ:geplaytask:Safe\r\n"
                                 "Q:gesupporttask:Web:http://x\r\n"
                                 "Q:filetype:.sav:Save\r\nQ:filetypeex:.rep:Replay\r\n"
                                 "Q:firewall:bin\\game.exe\r\n"
                                 "Q:nosuchkey:1\r\n"
                                 "Q:license\r\n")));
    const CSetupObject& s = run.setup;
    EXPECT_FALSE(s.showWelcomePage);
    // "maybe" came after "yes" and left the setting alone. In the same way "sometimes" does not
    // undo the silent DirectX mode below.
    EXPECT_TRUE(s.showLicensePage);
    EXPECT_TRUE(s.fixedInstallFolder);
    EXPECT_FALSE(s.showResultOnSuccess);
    EXPECT_EQ(s.directXMode, DirectXMode::Silent);
    EXPECT_FALSE(s.installOpenAL);
    EXPECT_EQ(s.forceInstallMode, ForceInstallMode::Silent);
    // The value is the rest of the line, later colons included.
    EXPECT_EQ(s.gameExplorerDefinition, L"Game.gdf.dll:x");
    // List options add one entry per line, and an entry needs no colon of its own.
    EXPECT_EQ(s.gameExplorerPlayTasks, (StringList{L"Play:game.exe", L"Safe"}));
    EXPECT_EQ(s.gameExplorerSupportTasks, StringList{L"Web:http://x"});
    EXPECT_EQ(s.fileTypes, StringList{L".sav:Save"});
    EXPECT_EQ(s.fileTypesEx, StringList{L".rep:Replay"});
    EXPECT_EQ(s.firewallExceptions, StringList{L"bin\\game.exe"});
}

TEST(ApplyScript, OneWayOptionsAndVolumeLabel) {
    // These two options only move one way and look for lower-case text inside the value. "yes
    // please" turns the info page on and a later "no" does not turn it off; "unknown" contains
    // "no" and so ends the offer for all users, which "yes" does not bring back. "Yes" and "No"
    // with capitals do nothing.
    const struct {
        const char* lines;
        bool info, allUsers;
    } cases[] = {
        {"Q:info:Yes\r\n", false, true},
        {"Q:info:yes please\r\nQ:info:no\r\n", true, true},
        {"Q:allusers:unknown\r\nQ:allusers:yes\r\n", false, false},
        {"Q:allusers:No\r\n", false, true},
    };
    for (const auto& c : cases) {
        ScriptRun run;
        ASSERT_TRUE(run.Apply(Script(c.lines))) << c.lines;
        EXPECT_EQ(run.setup.showInfoPage, c.info) << c.lines;
        EXPECT_EQ(run.setup.offerAllUsers, c.allUsers) << c.lines;
    }
    // The same run is used three times because the volume label setting is kept outside it: "NO"
    // clears it, "perhaps" leaves it cleared and "yes" sets it. Ending with "yes" also leaves it
    // set for later tests.
    ScriptRun run;
    ASSERT_TRUE(run.Apply(Script("Q:testvolumelabel:NO\r\n")));
    EXPECT_FALSE(TestVolumeLabel());
    ASSERT_TRUE(run.Apply(Script("Q:testVolumeLabel:perhaps\r\n")));
    EXPECT_FALSE(TestVolumeLabel());
    ASSERT_TRUE(run.Apply(Script("Q:testVolumeLabel:yes\r\n")));
    EXPECT_TRUE(TestVolumeLabel());
}

TEST(ApplyScript, RegistryEntries) {
    // An entry is name, type, root, key and data, where the data takes the rest of the line with
    // its colons. Type and root are matched in any letter case. Name and data may be empty, but
    // all five parts must be there, so "x:string:hklm:k" with four is refused.
    const struct {
        const wchar_t* value;
        bool valid;
        RegistryRoot root;
        const wchar_t *name, *key, *data;
    } cases[] = {
        {L"Path:string:hklm:Software\\Q:C:\\Games\\Q", true, RegistryRoot::LocalMachine, L"Path", L"Software\\Q", L"C:\\Games\\Q"},
        {L":STRING:HKCU:Software\\Q:", true, RegistryRoot::CurrentUser, L"", L"Software\\Q", L""},
        {L"x:String:hkcr:.sav:a:b:c", true, RegistryRoot::ClassesRoot, L"x", L".sav", L"a:b:c"},
        {L"x:dword:hklm:k:1", false, RegistryRoot::LocalMachine, L"", L"", L""},
        {L"x:string:hku:k:1", false, RegistryRoot::LocalMachine, L"", L"", L""},
        {L"x:string:hklm:k", false, RegistryRoot::LocalMachine, L"", L"", L""},
        {L"", false, RegistryRoot::LocalMachine, L"", L"", L""},
    };
    for (const auto& c : cases) {
        CRegistryEntry entry;
        ASSERT_EQ(ParseRegistryEntry(c.value, entry), c.valid) << c.value;
        // For a refused entry only the return value is checked, so the other columns of those rows
        // have no meaning.
        if (!c.valid) continue;
        EXPECT_EQ(entry.root, c.root) << c.value;
        EXPECT_EQ(entry.valueName, c.name) << c.value;
        EXPECT_EQ(entry.key, c.key) << c.value;
        EXPECT_EQ(entry.data, c.data) << c.value;
        EXPECT_EQ(entry.kind, 1);
    }
    ScriptRun run;
    ASSERT_TRUE(run.Apply(Script("Q:registry:Path:string:hklm:Software\\Q:C:\\G\r\nQ:registry:bad\r\n")));
    // The incomplete entry is left out and the script goes on.
    ASSERT_EQ(run.setup.registryEntries.size(), 1u);
    EXPECT_EQ(run.setup.registryEntries[0].data, L"C:\\G");
}

TEST(ApplyScript, RunAfterInstall) {
    ScriptRun run;
    run.volumes[L"vcredist.exe.GZ"] = 2;
    // A program to run is also a file to copy, so each "runapp" line fills two lists: fileList
    // with the packed source and runAfterList with the name to start.
    ASSERT_TRUE(run.Apply(Script("U:D:u.exe:K:N\r\n"
                                 "C:D1:c.txt:\r\n"
                                 "Q:runapp:vcredist.exe.GZ:/q /norestart\r\n"
                                 "Q:RunApp:tool.exe\r\n")));
    ASSERT_EQ(run.setup.fileList.size(), 2u);
    const auto& item = run.setup.fileList[0];
    EXPECT_EQ(item->sourceName, L"vcredist.exe.GZ");
    // The packed extension is dropped for the copied file and for the program to run, whereas the
    // volume was looked up under the full name with ".GZ".
    EXPECT_EQ(item->destination, L"vcredist.exe");
    // Stays empty although the group "u.log" is open, unlike the items of 'F' lines.
    EXPECT_TRUE(item->logGroups.empty());
    EXPECT_EQ(item->disc, run.setup.discs[0].get());
    EXPECT_EQ(item->volumeIndex, 2);
    ASSERT_EQ(run.setup.runAfterList.size(), 2u);
    EXPECT_EQ(run.setup.runAfterList[0].program, L"vcredist.exe");
    EXPECT_EQ(run.setup.runAfterList[0].arguments, L"/q /norestart");
    EXPECT_EQ(run.setup.runAfterList[1].program, L"tool.exe");
    // A line that names only the program is valid and gives empty arguments.
    EXPECT_EQ(run.setup.runAfterList[1].arguments, L"");
}

TEST(ApplyScript, UnrecognisedLinesReportedInDebugModeOnly) {
    // What counts is the first token. "//:/ comment" starts with the token "//" and is skipped,
    // but "// comment" has no colon, so the whole line is the token and is reported. Lines
    // starting with ';', an empty first token and an unknown option key stay silent too, which
    // leaves three reports out of seven lines.
    const std::string body = "Z:anything:at all\r\n// comment\r\n//:/ comment\r\n; note\r\n7up\r\n"
                             "Q:nosuchkey:1\r\n:empty first token\r\n";
    ScriptRun quiet;
    ASSERT_TRUE(quiet.Apply(Script(body)));
    EXPECT_TRUE(quiet.messages.empty());

    ScriptRun debug;
    debug.setup.debugMode = true;
    ASSERT_TRUE(debug.Apply(Script(body)));
    const std::wstring head = L"Warning: The following setup.dat line was not recognized as command\n\n";
    ASSERT_EQ(debug.messages.size(), 3u);
    EXPECT_EQ(debug.messages[0].text, head + L"Z:anything:at all");
    EXPECT_EQ(debug.messages[0].flags, 0u);
    EXPECT_EQ(debug.messages[1].text, head + L"// comment");
    EXPECT_EQ(debug.messages[2].text, head + L"7up");
}

TEST(ApplyScript, PlaceholdersExpandedPerTokenAndLine) {
    ScriptRun run;
    run.strings[L"NAME"] = L"Veskar: Gold";
    run.strings[L"GAME"] = L"$NAME Edition";
    run.setup.debugMode = true;
    // Each line is cut into tokens before the placeholders are replaced, so the colon in the text
    // of $NAME does not add a token.
    ASSERT_TRUE(run.Apply(Script("A:$GAME\r\nG:%0 Games\r\nF:$NAME.txt:x\r\nZ:$NAME\r\n")));
    // $GAME gives "$NAME Edition", and the placeholder inside that text is replaced as well.
    EXPECT_EQ(SetupProductName(), L"Veskar: Gold Edition");
    EXPECT_EQ(run.setup.startMenuFolderName, L"%0 Games");  // "%0" stays in script mode
    ASSERT_EQ(run.setup.fileList.size(), 1u);
    EXPECT_EQ(run.setup.fileList[0]->sourceName, L"Veskar: Gold.txt");  // a colon from a text never cuts
    // The stored line and its tokens are overwritten with the expanded text, so later readers see
    // no placeholders.
    EXPECT_EQ(run.setup.scriptLines[0], L"A:Veskar: Gold Edition");
    EXPECT_EQ(run.setup.scriptTokens[0], (StringList{L"A", L"Veskar: Gold Edition"}));
    ASSERT_EQ(run.messages.size(), 1u);
    // "Z:Veskar: Gold" has 14 characters, so only the end of the warning is compared here.
    EXPECT_EQ(run.messages[0].text.substr(run.messages[0].text.size() - 14), L"Z:Veskar: Gold");
}

TEST(ApplyScript, Utf8TextAndByteOrderMark) {
    ScriptRun run;
    // If the byte order mark stayed, it would be part of the first token and the 'A' line would
    // not be recognised. The literal is split after the mark because 'A' is a hex digit and would
    // be read into the escape.
    ASSERT_TRUE(run.Apply("\xEF\xBB\xBF" "A:V\xC3\xA9sk\xC3\xA1r\r\nL:1"));
    EXPECT_EQ(SetupProductName(), L"V\u00E9sk\u00E1r");
    EXPECT_EQ(run.setup.totalInstallSize, 1);
}

TEST(ReadScript, ResourceFirstThenFile) {
    ScriptRun run;
    run.setup.scriptPath = L"C:\\src\\setup.dat";
    std::wstring askedFile;
    // Answers for the bare name "setup.dat", although the script path names a full folder.
    run.setup.services.findDataResource = [](CSetupObject&, const std::wstring& name, std::vector<uint8_t>& bytes) {
        if (name != L"setup.dat") return false;
        const std::string text = "G:from resource";
        bytes.assign(text.begin(), text.end());
        return true;
    };
    run.setup.services.readFile = [&askedFile](const std::wstring& path, std::string& bytes) {
        askedFile = path;
        bytes = "G:from file";
        return true;
    };
    ASSERT_TRUE(ReadSetupScript(run.setup));
    EXPECT_EQ(run.setup.scriptLines, StringList{L"G:from resource"});
    // Still empty, so the file service was not even asked once the resource was found.
    EXPECT_TRUE(askedFile.empty());

    run.setup.services.findDataResource = nullptr;
    ASSERT_TRUE(ReadSetupScript(run.setup));
    // The second read replaces the lines of the first and does not append to them.
    EXPECT_EQ(run.setup.scriptLines, StringList{L"G:from file"});
    EXPECT_EQ(askedFile, L"C:\\src\\setup.dat");
}

TEST(ReadScript, AFolderIsNoScript) {
    ScriptRun run;
    run.setup.services.readFile = nullptr;
    // Some systems let a folder be opened like a file and fail only when it is read. Either way it
    // has to end as a read error and not as an empty script.
    run.setup.scriptPath = L".";
    EXPECT_FALSE(ReadSetupScript(run.setup));
    EXPECT_EQ(run.setup.resultCode, kResultInterErr);
    EXPECT_EQ(run.messages.size(), 1u);
}

TEST(ReadScript, UnreadableFileShowsTheReadError) {
    ScriptRun run;
    // The placeholder stands twice to show that every occurrence is replaced with the path.
    run.strings[L"SETUP_STR_ERR_FILE_READ"] = L"Cannot read %1 (%1).";
    run.setup.scriptPath = L"/nonexistent/folder/setup.dat";
    run.setup.services.readFile = nullptr;  // the real file system
    EXPECT_FALSE(ReadSetupScript(run.setup));
    EXPECT_EQ(run.setup.resultCode, kResultInterErr);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, L"Cannot read /nonexistent/folder/setup.dat (/nonexistent/folder/setup.dat).");
    EXPECT_EQ(run.messages[0].flags, 0x10u);
}

}  // namespace

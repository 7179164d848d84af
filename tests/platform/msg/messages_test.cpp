// Keyed messages, the language file and message text files, read from a
// temporary installation root (in a child: the root is kept per process).
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/msg/messages.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// An entry holds the address of its text pointer, so this reads the text in use at the moment of
// the call. An unknown key and a null text both give "(none)", which keeps std::string from being
// built from null.
std::string text_of(const char* key) {
    const al_message_entry* e = find_message(key);
    return e && *e->text ? *e->text : "(none)";
}

TEST(Messages, DefaultsBeforeAnyLanguage) {
    EXPECT_EQ(std::string(al_msg(AL_RESNOTFND)), "Resource '%s' not found\n");
    EXPECT_EQ(std::string(al_msg(AL_DISCARD)), "%s sequences: \"%s\" discarded\n");
    EXPECT_EQ(text_of("AL_MAXRES"), "Can't add more resources. Limit is %d arrays\n");
    EXPECT_EQ(find_message("AL_NOSUCH"), nullptr);
    EXPECT_EQ(find_message(nullptr), nullptr);
    // A null key ends al_messages; AL_MSG_COUNT does not include that end entry.
    int n = 0;
    while (al_messages[n].key) ++n;
    EXPECT_EQ(n, AL_MSG_COUNT);
}

TEST(Messages, LanguageFileReplacesKnownKeys) {
    zt::TempDir root;
    // 600 characters are more than the reader takes in one line, which brings out the "Line too
    // long" case.
    std::string long_text(600, 'x');
    root.write("lib/textinf/altext0e",
               "# replacements\n"
               "\n"
               "  AL_RESNOTFND   \"Not here: %s\"\n"
               "AL_BADRESTYPE \"say \\\"hi\\\" to %s\\n\"  trailing words\n"
               "AL_MAXRES\n"
               "AL_VRCN x\"abc\"\n"
               "AL_MAXVRC \"no end\n"
               "AL_NOSUCH \"ignored\"\n"
               "AL_CANTOPEN \"" + long_text + "\"\n"
               "AL_UNEXEOL \"after the long line\"\n");
    std::string file = root.file("lib/textinf/altext0e");
    auto r = zt::run_in_child([&] {
        zt::log_to_stderr();
        al_text_language('e');
        // AL_NOSUCH is left out because it is no key of the table.
        for (const char* key : {"AL_RESNOTFND", "AL_BADRESTYPE", "AL_MAXRES", "AL_VRCN", "AL_MAXVRC",
                                "AL_CANTOPEN", "AL_UNEXEOL"})
            printf("%s=<%s>\n", key, text_of(key).c_str());
        EXPECT_EQ(al_nwtxt_load('q'), -1);  // no such language file
    }, {"QHV=" + root.path(), "AL_TEXT_LANG"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A replaced text starts with its key in brackets. Blanks before the key are skipped.
    EXPECT_NE(r.out.find("AL_RESNOTFND=<[AL_RESNOTFND] Not here: %s>"), std::string::npos) << r.out;
    // The escapes \" and \n are decoded, and words after the closing quote are ignored.
    EXPECT_NE(r.out.find("AL_BADRESTYPE=<[AL_BADRESTYPE] say \"hi\" to %s\n>"), std::string::npos) << r.out;
    // A line that cannot be read leaves the default text of its key in place; the same holds for
    // the three keys checked next.
    EXPECT_NE(r.out.find("AL_MAXRES=<Can't add more resources. Limit is %d arrays\n>"), std::string::npos);
    EXPECT_NE(r.out.find("AL_VRCN=<resource n_vrc_path"), std::string::npos);
    EXPECT_NE(r.out.find("AL_MAXVRC=<Too many"), std::string::npos);
    EXPECT_NE(r.out.find("AL_CANTOPEN=<Can't open %s: error %d\n>"), std::string::npos);
    // Reading goes on at the next line after one that was too long.
    EXPECT_NE(r.out.find("AL_UNEXEOL=<[AL_UNEXEOL] after the long line>"), std::string::npos) << r.out;
    // The comparison is exact, so it also shows that the unknown key AL_NOSUCH and the missing
    // file for 'q' log nothing.
    EXPECT_EQ(r.err, zt::logged("Unexpected eof at 5 of " + file) + zt::logged("Unexpected char at 6 of " + file) +
                         zt::logged("Unexpected eof at 7 of " + file) + zt::logged("Line too long at 9 of " + file));
}

TEST(Messages, LanguageLetterAndOverride) {
    zt::TempDir root;
    root.write("lib/textinf/altext0g", "AL_RESNOTFND \"first\"\n");
    auto r = zt::run_in_child([&] {
        al_text_language('d');  // AL_TEXT_LANG makes it g
        printf("1<%s>\n", al_msg(AL_RESNOTFND));
        // The file changes under the loaded language, so the text printed next tells whether it
        // was read again.
        root.write("lib/textinf/altext0g", "AL_RESNOTFND \"second\"\n");
        al_text_language('d');  // the loaded letter: nothing is read
        printf("2<%s>\n", al_msg(AL_RESNOTFND));
        // A direct load reads the file even when its letter is already loaded. AL_TEXT_LANG still
        // decides the letter, as the root holds a file for g and none for d.
        al_nwtxt_load('d');
        printf("3<%s>\n", al_msg(AL_RESNOTFND));
    }, {"QHV=" + root.path(), "AL_TEXT_LANG=german"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1<[AL_RESNOTFND] first>\n2<[AL_RESNOTFND] first>\n3<[AL_RESNOTFND] second>\n");
}

struct Collected {
    std::vector<std::pair<std::string, std::string>> entries;
};

// Zero asks the reader to go on; another answer stops it and becomes the result of read_text_file.
// The entry is stored before the answer is given, so STOP itself is collected.
int collect(const char* key, const char* text, void* data) {
    auto* c = static_cast<Collected*>(data);
    c->entries.emplace_back(key, text);
    return std::string(key) == "STOP" ? 7 : 0;
}

TEST(TextFiles, ReadEntriesAndStopAtNonZeroAnswer) {
    zt::TempDir root;
    // In the third entry the byte 0x22 after 0x9B is a quote by value but must not end the text.
    // The fourth uses the wrong quotes and is skipped with a log message.
    root.write("lib/textinf/EV_ABC0e",
               "ABC0001 \"plain\"\n"
               "ABC0002 \"tab\\there \\\"q\\\"\"\n"
               "ABC0003 \"mb \x9B\x22\x41\x42 end\"\n"
               "ABC0004 'single'\n"
               "STOP \"stop here\"\n"
               "ABC0005 \"never seen\"\n");
    std::string file = root.file("lib/textinf/EV_ABC0e");
    auto r = zt::run_in_child([&] {
        zt::log_to_stderr();
        Collected c;
        EXPECT_EQ(read_text_file(collect, &c, "EV_ABC", 'e'), 7);
        // Entries 1 to 3 and STOP make four. A wrong count leaves the child's function here,
        // before the indexing below.
        ASSERT_EQ(c.entries.size(), 4u);
        EXPECT_EQ(c.entries[0].second, "plain");
        EXPECT_EQ(c.entries[1].second, "tab\there \"q\"");
        EXPECT_EQ(c.entries[2].second, "mb \x9B\x22\x41\x42 end");
        EXPECT_EQ(c.entries[3].first, "STOP");
        // A null callback and a missing file both give -1.
        EXPECT_EQ(read_text_file(nullptr, nullptr, "EV_ABC", 'e'), -1);
        EXPECT_EQ(read_text_file(collect, &c, "EV_XYZ", 'e'), -1);
    }, {"QHV=" + root.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, zt::logged("Unexpected char at 4 of " + file + ", \" expected."));
}

TEST(TextFiles, PrintTextFileAndMessages) {
    zt::TempDir root;
    root.write("lib/textinf/EV_ABC0e", "ABC0001 \"line\\none\"\nABC0002 \"two\"\n");
    auto r = zt::run_in_child([&] {
        EXPECT_EQ(print_text_file("EV_ABC", 'e'), 0);
        static const char* in_use = "tab\tend";
        // The middle field is the address of the text in use, and that is what gets printed; the
        // third field does not show in the output. The null key ends the table.
        const al_message_entry table[] = {{"AL_ONE", &in_use, "unused"}, {nullptr, nullptr, nullptr}};
        print_messages(table);
    }, {"QHV=" + root.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Printing turns control characters and quotes back into escapes and pads the key to 16
    // columns: seven characters of ABC0001 and nine blanks.
    EXPECT_EQ(r.out,
              "Contents of textfile EV_ABC0e\n\n"
              "ABC0001         \"line\\none\"\n"
              "ABC0002         \"two\"\n"
              "AL_ONE          \"tab\\tend\"\n");
}

}  // namespace

// Data languages: installing the table from the lib/data_langs text, the
// questions about it, and the configuration errors that stop the process.
// The table is installed once per process, so each case runs in a child.
#include "platform/lang/data_lang.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/lang/data_lang_internal.h"
#include "platform/log/log.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

void show(const std::string& text) { fputs(text.c_str(), stdout); }

// Runs body in a child whose messages go to the error stream.
zt::ChildResult child(const std::function<void()>& body, const std::vector<std::string>& env = {}) {
    return zt::run_in_child([&] {
        // The mask is set inside the child and before body runs, so messages from installing the
        // table reach r.err, where the tests look for them.
        log_set_output_mask(LOG_TO_STDERR);
        body();
    }, env);
}

// Every language as "[code]status", then the counts and the current index.
std::string listing(void) {
    std::string out;
    char code[DATA_LANG_CODE_SIZE];
    char status;
    // data_lang_next takes the position by address and moves it on, so it must start at 0. It
    // returns 1 for each language it delivers; without a table the first call gives -1 and the
    // list stays empty.
    int i = 0;
    while (data_lang_next(code, &i, &status) == 1) out += "[" + std::string(code) + "]" + status;
    // The active count stands before the total: the statuses b, a and + give 2/3, because a
    // language marked + is listed but not active.
    return out + " " + std::to_string(data_lang_active_count()) + "/" + std::to_string(data_lang_total_count()) +
           " cur " + std::to_string(data_lang_current());
}

TEST(DataLangs, BaseActiveAndFurtherLanguages) {
    zt::ChildResult r = child([] {
        // The text mixes a comment line, a blank line, leading blanks, a tab and a carriage
        // return. The stored codes are brought to one form: en_us becomes en_US, and nl is padded
        // to five characters.
        set_data_langs("# languages\n  en_us:b\n\nnl:a\n\tde:+\r\n");
        show(listing() + "\n");
        // Letter case and trailing blanks do not matter to the lookup. The listed but inactive de
        // gives -1, just as the six-character xx_YYZ does, while und has the fixed index 63
        // without standing in the table.
        for (const char* code : {"en_US", "EN_us", "nl", "nl   ", "de", "und", "UND  ", "xx_YYZ"})
            show(std::string(code) + "=" + std::to_string(data_lang_index(code)) + " ");
        // Three languages take the indexes 0 to 2, so 3 is erroneous. The current code is
        // erroneous too, since installing a table selects no language and leaves the current index
        // at -1.
        show("\n" + std::string(data_lang_name(63)) + "|" + data_lang_name(3) + "|" + data_lang_name(-1) + "|" +
             data_lang_base_code() + "|" + data_lang_current_code() + "\n");
        // Selecting the inactive de fails with 1; selecting NL returns 0 and makes index 1
        // current, hence the "10 nl" in the expected text.
        show(std::to_string(data_lang_select("de")));
        show(std::to_string(data_lang_select("NL")));
        show(std::string(" ") + data_lang_current_code() + "\n");
        // A second table is not installed.
        set_data_langs("fr:b\n");
        show(listing() + "\n");
    });
    EXPECT_EQ(r.out,
              "[en_US]b[nl   ]a[de   ]+ 2/3 cur -1\n"
              "en_US=0 EN_us=0 nl=1 nl   =1 de=-1 und=63 UND  =63 xx_YYZ=-1 \n"
              "und  |<erroneous language index>|<erroneous language index>|en_US|<erroneous language index>\n"
              "10 nl   \n"
              "[en_US]b[nl   ]a[de   ]+ 2/3 cur 1\n")
        << r.err;
}

TEST(DataLangs, DisplayCodesAndCurrentIndex) {
    zt::ChildResult r = child([] {
        set_data_langs("en:b\nnl:a\nfr:-\n");
        show(std::string(data_lang_display_name(1)) + "|");
        // A display name is cut to the five characters of a code, so Nederlands comes back as
        // Neder. Index 3 lies past the three languages and is refused with -1.
        show(std::to_string(data_lang_set_display(1, "Nederlands")));
        show(std::to_string(data_lang_set_display(3, "x")));
        show(std::string("|") + data_lang_display_name(1) + "|" + data_lang_display_name(0) + "|" +
             data_lang_display_name(63) + "|");
        // Index 2 is fr with status -, which cannot become current. The two refused calls leave
        // the 1 set by the first call in place.
        for (int i : {1, 2, -1}) show(std::to_string(data_lang_set_current(i)));
        show(" " + std::to_string(data_lang_current()));
    });
    EXPECT_EQ(r.out, "nl   |0-1|Neder|en   |und  |0-1-1 1") << r.err;
}

TEST(DataLangs, NoLanguagesAndAnUnknownStatus) {
    zt::ChildResult r = child([] {
        // Before any installation the active count is 0; after an empty text both counts are -1,
        // so the two states can be told apart.
        show(std::to_string(data_lang_active_count()) + " ");
        set_data_langs("");
        int i = 0;
        show(std::to_string(data_lang_active_count()) + std::to_string(data_lang_total_count()));
        // Null is accepted for the code and for the status when the caller needs neither.
        show(std::to_string(data_lang_next(nullptr, &i, nullptr)) + std::to_string(data_lang_current()));
        show(std::string(" ") + data_lang_base_code() + "\n");
    });
    EXPECT_EQ(r.out, "0 -1-1-1-1 <erroneous language index>\n");

    r = child([] {
        // An unknown status drops that one language with a message instead of stopping the
        // process, and de is still read after it.
        set_data_langs("en:b\nnl:x\nde:a\n");
        show(listing());
    });
    EXPECT_EQ(r.out, "[en   ]b[de   ]a 2/2 cur -1");
    EXPECT_NE(r.err.find("Invalid status x at language nl    in data_langs"), std::string::npos) << r.err;
}

// One broken table text and its message. The hook test compares the message as a whole, so it must
// be the complete text given to the hook, not a fragment.
struct BadFile {
    std::string text;
    const char* message;
};

std::vector<BadFile> bad_files() {
    // The loop adds the 63 codes aa to ck, for example i = 62 gives 62 / 26 = 2 and 62 % 26 = 10,
    // thus ck. With en that makes 64, one above the maximum, and no code occurs twice.
    std::string many = "en:b\n";
    for (int i = 0; i < 63; ++i) many += std::string(1, static_cast<char>('a' + i / 26)) +
                                         static_cast<char>('a' + i % 26) + ":a\n";
    return {
        {"nl:a\n", "no base data language defined"},
        {"en:b\nnl:a\nNL:+\n", "duplicate data language [nl   ]"},
        {"en:b\nund:a\n", "Data Language 'und  ' not allowed"},
        {"en:b\nnl:b\n", "Multiple base data languages defined in data_langs"},
        {"en:b\n\nnl-a\n", "Invalid line in data_langs (format=lllll:s) line# 3:[nl-a]"},
        {"en:b\ntoolong:a\n", "Invalid line in data_langs (format=lllll:s) line# 2:[toolong:a]"},
        {many, "Too many data languages in data_langs (maximum 63)"},
    };
}

TEST(DataLangs, ConfigurationErrorsStopTheProcess) {
    for (const BadFile& c : bad_files()) {
        zt::ChildResult r = child([&] {
            set_data_langs(c.text.c_str());
            show("survived");
        });
        // The stop is an abort, which ends the whole child, so every broken text needs a child of
        // its own.
        EXPECT_EQ(r.signal, SIGABRT) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// With a stop hook that throws, a broken file installs nothing and the
// process goes on; after a reset the next file is read as in a new process.
TEST(DataLangs, AHookGoesOnAfterABrokenFileAndAResetReadsAgain) {
    zt::ChildResult r = child([] {
        struct stopped {
            std::string message;
        };
        // The throw leaves set_data_langs in place of the abort, which lets one child go through
        // all the broken texts.
        data_lang_stop_hook = [](const char* message) { throw stopped{message}; };
        for (const BadFile& c : bad_files()) {
            try {
                set_data_langs(c.text.c_str());
                show("installed: " + c.text + "\n");
            } catch (const stopped& s) {
                // Only deviations are printed here and below, so the exact output compared at the
                // end also shows that every broken text gave its message and left no table.
                if (s.message != c.message) show("message: " + s.message + "\n");
            }
            if (data_langs_loaded()) show("a table after: " + c.text + "\n");
            // The reset comes after every text, so that no case depends on what the one before it
            // left behind.
            data_lang_reset();
        }
        set_data_langs("en:b\nnl:a\n");
        show(listing() + "|");
        data_lang_reset();
        set_data_langs("fr_fr:b\n");
        show(listing());
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[en   ]b[nl   ]a 2/2 cur -1|[fr_FR]b 1/1 cur -1") << r.err;
}

TEST(DataLangs, ReadFromTheInstallation) {
    zt::TempDir root;
    root.write("lib/data_langs", "de_de:b\nen:a\n");
    zt::ChildResult r = child([] {
        read_data_langs();
        show(listing());
    }, {"QHV=" + root.path()});
    // Reading from the installation leaves index 0 current, whereas set_data_langs alone leaves
    // -1.
    EXPECT_EQ(r.out, "[de_DE]b[en   ]a 2/2 cur 0") << r.err;

    // An installation root without lib/data_langs is no configuration error: the process goes on
    // without a table and both counts are -1.
    zt::TempDir empty;
    r = child([] {
        read_data_langs();
        show(listing());
    }, {"QHV=" + empty.path()});
    EXPECT_EQ(r.out, " -1/-1 cur -1") << r.err;
}

}  // namespace

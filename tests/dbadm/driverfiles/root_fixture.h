// A temporary installation root named by the QHV attribute of a loaded
// request document, and the files the writers leave below it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "../optset/doc_fixture.h"
#include "support/tempdir.h"

namespace dt {

class RootTest : public ot::DocTest {
protected:
    void SetUp() override {
        DocTest::SetUp();
        use_root(root.path());
    }
    // Loads a document whose QHV attribute is qhv.
    void use_root(const std::string& qhv) {
        if (xmlIdRoot) xmlDeleteList(first_, nullptr, dbadmXmlContext);
        load("<RDBMS_INSTALLATION QHV=\"" + qhv + "\"/>");
    }
    std::string read(const std::string& rel) const { return zt::TempDir::read(root.file(rel)); }
    bool exists(const std::string& rel) const {
        struct stat st;
        return stat(root.file(rel).c_str(), &st) == 0;
    }
    int mode(const std::string& rel) const {
        struct stat st;
        return stat(root.file(rel).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
    // The names in a directory below the root, "." and ".." left out.
    std::vector<std::string> names(const std::string& rel) const {
        std::vector<std::string> list;
        if (DIR* d = opendir(root.file(rel).c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") list.push_back(e->d_name);
            closedir(d);
        }
        std::sort(list.begin(), list.end());
        return list;
    }

    zt::TempDir root;
};

}  // namespace dt

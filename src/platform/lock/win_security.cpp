// WinSecurityAllowAll: the attributes of the layer's named objects.
#include "platform/lock/win_security.h"

int WinSecurityAllowAll(win_security_attributes* attributes, win_security_descriptor* descriptor) {
    if (!attributes || !descriptor) return 0;
    descriptor->revision = 1;
    descriptor->file_mode = 0660;
    // Directories carry the execute bits that the file mode lacks, since without them user and
    // group could not reach the objects inside.
    descriptor->dir_mode = 0770;
    attributes->length = sizeof *attributes;
    attributes->descriptor = descriptor;
    attributes->inherit = 0;
    return 1;
}

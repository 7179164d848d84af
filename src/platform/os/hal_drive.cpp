// hal_drive_info over statx and statfs: a mount root's file-system type gives
// the drive type, its block device the removable flag (sysfs) and the label
// (/dev/disk/by-label), the file-system id the serial number.
#include "platform/os/hal_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"

namespace {

int fail(int err) {
    al_set_error(err);
    return -1;
}

// True when path is the root of a mount; its device numbers into major, minor.
bool mount_root(const char* path, unsigned* major, unsigned* minor) {
    struct statx sx;
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS, &sx) != 0 || !S_ISDIR(sx.stx_mode)) return false;
    *major = sx.stx_dev_major;
    *minor = sx.stx_dev_minor;
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: a root differs in device from its parent, or is its own parent.
    char parent[4096];
    int n = snprintf(parent, sizeof parent, "%s/..", path);
    struct stat self, up;
    if (n < 0 || static_cast<size_t>(n) >= sizeof parent || stat(path, &self) != 0 || stat(parent, &up) != 0)
        return false;
    return self.st_dev != up.st_dev || self.st_ino == up.st_ino;
}

bool block_device_removable(unsigned major, unsigned minor) {
    // A partition's flag sits on its disk, one level up.
    static const char* const forms[] = {"/sys/dev/block/%u:%u/removable", "/sys/dev/block/%u:%u/../removable"};
    for (const char* form : forms) {
        char path[128];
        snprintf(path, sizeof path, form, major, minor);
        FILE* f = fopen(path, "re");
        if (!f) continue;
        int c = fgetc(f);
        fclose(f);
        return c == '1';
    }
    return false;
}

int drive_type(long fs_type, unsigned major, unsigned minor) {
    switch (static_cast<unsigned long>(fs_type) & 0xFFFFFFFFul) {
    case NFS_SUPER_MAGIC: case SMB_SUPER_MAGIC: case CIFS_SUPER_MAGIC: case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC: case CODA_SUPER_MAGIC: case AFS_FS_MAGIC: case V9FS_MAGIC:
        return HAL_DRIVE_REMOTE;
    case ISOFS_SUPER_MAGIC: case UDF_SUPER_MAGIC:
        return HAL_DRIVE_CDROM;
    case TMPFS_MAGIC: case RAMFS_MAGIC:
        return HAL_DRIVE_RAMDISK;
    case EXT4_SUPER_MAGIC: case XFS_SUPER_MAGIC: case BTRFS_SUPER_MAGIC: case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC: case EXFAT_SUPER_MAGIC: case OVERLAYFS_SUPER_MAGIC:
    case 0x5346544e: /* ntfs */ case 0x7366746e: /* ntfs3 */ case 0x2fc12fc1: /* zfs */
    case 0x3153464a: /* jfs */ case 0x52654973: /* reiserfs */ case 0x73717368: /* squashfs */
        return block_device_removable(major, minor) ? HAL_DRIVE_REMOVABLE : HAL_DRIVE_FIXED;
    default:
        return HAL_DRIVE_UNKNOWN;
    }
}

// The label of the block device major:minor into name (empty when none);
// false when it does not fit.
bool volume_label(unsigned major, unsigned minor, char* name, int size) {
    if (size > 0) name[0] = 0;
    DIR* dir = opendir("/dev/disk/by-label");
    if (!dir) return true;
    bool fits = true;
    for (struct dirent* d; (d = readdir(dir));) {
        struct stat st;
        if (fstatat(dirfd(dir), d->d_name, &st, 0) != 0 || !S_ISBLK(st.st_mode) ||
            st.st_rdev != makedev(major, minor))
            continue;
        // Link names escape bytes as \xHH.
        int n = 0;
        for (const char* p = d->d_name; *p; ++n) {
            unsigned byte;
            int len = 0;
            char c = *p;
            if (p[0] == '\\' && p[1] == 'x' && sscanf(p + 2, "%2x%n", &byte, &len) == 1 && len == 2) {
                c = static_cast<char>(byte);
                p += 4;
            } else {
                ++p;
            }
            if (n + 1 >= size) {
                fits = false;
                break;
            }
            name[n] = c;
        }
        if (fits) name[n] = 0;
        else if (size > 0) name[0] = 0;
        break;
    }
    closedir(dir);
    return fits;
}

}  // namespace

int hal_drive_info(const char* root, int* drive_type_out, char* name, int size, uint32_t* serial) {
    unsigned major = 0, minor = 0;
    int type = HAL_DRIVE_NO_ROOT;
    struct statfs fs;
    bool root_ok = mount_root(root, &major, &minor);
    int query = root_ok ? statfs(root, &fs) : 0;
    int err = errno;
    if (root_ok && query == 0) type = drive_type(fs.f_type, major, minor);
    else if (root_ok) type = HAL_DRIVE_UNKNOWN;
    if (drive_type_out) *drive_type_out = type;
    if (!root_ok) return fail(ENOENT);
    if (query != 0) return fail(err);
    if (type == HAL_DRIVE_UNKNOWN) return fail(ENOENT);
    if (name && !volume_label(major, minor, name, size)) return fail(ERANGE);
    if (serial) {
        int v[2];
        static_assert(sizeof v == sizeof fs.f_fsid, "two words of file-system id");
        memcpy(v, &fs.f_fsid, sizeof v);
        *serial = static_cast<uint32_t>(v[0]) ^ static_cast<uint32_t>(v[1]);
    }
    return 0;
}

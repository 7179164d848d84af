// Conversion functions of the user-related resources of the main table
// (exec_perms, termauth, compauth, n_vrc_path, vrc_path). The user
// environment defines them (user/user_conv.cpp); the table reaches them
// through the hook.
#pragma once

#include "platform/res/res.h"

int conv_exec_perms(resource_desc* desc, const char* value);
int conv_termauth(resource_desc* desc, const char* value);
int conv_compauth(resource_desc* desc, const char* value);
int conv_n_vrc_path(resource_desc* desc, const char* value);
int conv_vrc_path(resource_desc* desc, const char* value);

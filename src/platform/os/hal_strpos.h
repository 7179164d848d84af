// Position of a text within another.
#pragma once

// The 1-based position of the first occurrence of part in text; 0 when there
// is none or when either text is empty.
int al_strpos(const char* text, const char* part);

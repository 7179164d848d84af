// The reader's parse state and the steps that xml_read*.cpp and
// xml_expat*.cpp share: expat's handlers build the tree into the state, the
// run functions feed expat from a buffer or a stream object.
#pragma once

#include <expat.h>

#include <cstdint>

#include "xml/xml.h"

enum {
    XML_READ_STACK = 255,         // element stack slots; slot 0 holds the pseudo root
    XML_READ_CHARBUF = 10240,     // inline character-data area
    XML_READ_CONVBUF = 10240,     // local conversion buffer
    XML_READ_STREAM_PIECE = 0x8000,  // bytes asked of the stream per parse call
    XML_READ_WHOLE_LIMIT = 1 << 28,  // largest expected rest of a stream read in one piece
};

// One parse, on the caller's stack.
struct xmlParseState {
    xmlContext* context;
    xmlNode** top;                       // next free slot of stack
    xmlNode* stack[XML_READ_STACK];
    xmlNode* pending;                    // data node collecting text, or NULL
    char inline_text[XML_READ_CHARBUF];  // character data while it fits
    char* text;                          // area in use: inline_text or allocated
    int32_t capacity;                    // its size
    char* cursor;                        // end of the collected text (kept NUL-terminated)
    int32_t room;                        // bytes left from the cursor
    const char* message;                 // fixed failure text of a handler, NULL while none
    int whitespace_mode;                 // always 0: line ends split text, indentation dropped
    XML_Parser parser;
    int root_closed;                     // the document element has ended
};

// Creates the parser and the pseudo root; 0, or -1 (error stays empty).
int ParserCreate(xmlParseState* state, xmlContext* context, char* error);
// Releases the parser; on success detaches the top-level run and returns its
// first node, on failure deletes everything parsed. Either way the pseudo
// root goes.
xmlNode* ParserFinish(xmlParseState* state, int ok);

// One parse call over the whole text; 1 success, 0 failure (message in error).
int ParseBufferRun(xmlParseState* state, const char* text, int32_t length, char* error);
// Reads the stream in pieces until the document is complete; 1 or 0. The
// stream is left just behind the consumed bytes. expected, when positive, is
// how many bytes the stream is known to hold from here (a regular file):
// then the first piece is that large, so that a whole document is parsed in
// one final call (expat keeps no line count across calls of that kind).
int ParseStreamRun(xmlParseState* state, xmlStreamObject* stream, int64_t expected, char* error);

// A conversion buffer for a text of length bytes: the local one when
// factor * length + 1 fits it, else an allocated one (freed by
// ConvBufferRelease).
struct xmlConvBuffer {
    char* data;
    int32_t size;
    char local[XML_READ_CONVBUF];
};
void ConvBufferInit(xmlConvBuffer* buffer, int32_t length, int32_t factor);
void ConvBufferRelease(xmlConvBuffer* buffer);

// Builds document bytes from a readable description: text with named control
// codes in braces. A header of NUL bytes goes in front, so that the reader
// finds the text right behind it.
//
//   {PAR} 13 paragraph end      {CELL} 7 cell end     {ROW} 7 7 last cell and row end
//   {FIELD} 19 field start      {SEP} 20 separator    {/FIELD} 21 field end
//   {BR} 11 line break          {PAGE} 12 page break  {FN} 2 footnote mark
//   {TAB} 9                     {NUL} 0               {BULLET} 0x95
//   {xHH} the byte 0xHH         {{ a literal brace
//   {HEADER} the standard header (only meaningful with header = false)
//   {REP N}text{/REP} the text N times (does not nest)
#ifndef VELLUM_TOOLS_DOCBUILD_H
#define VELLUM_TOOLS_DOCBUILD_H

#include <string>
#include <string_view>

namespace vellum_tools {

// The bytes in front of the text: a little binary junk, then 32 NULs.
std::string document_header();

// Expands the escapes of a description. On a malformed escape returns false and
// sets error.
bool expand_description(std::string_view description, std::string &out, std::string &error);

// The bytes of a named code such as "PAR" (without the braces); false for a
// name that is none.
bool named_code(std::string_view name, std::string &bytes);

// header + expanded description; throws std::invalid_argument on a malformed one.
std::string build_document(std::string_view description, bool header = true);

}  // namespace vellum_tools

#endif

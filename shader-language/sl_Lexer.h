/*
 * The parser works on one current token: next() moves on, and the getters then describe that token
 * until the following call. A token is a plain int, so a punctuation character such as ';' stands
 * for itself, while keywords, longer operators, literals and the end of the stream are numbered
 * from 256 up. File name and line are read through the same object.
 */
#pragma once
// Turns preprocessed shader text into tokens; obeys "#line", skips comments and "#pragma" lines.
#include "Core/dbg_Log.h"

#include <cstdint>

namespace sl {

// The order carries meaning. Keywords run from 256 to 321 and index keyword_text by token - 256,
// and the parser does arithmetic on the runs token_Float to token_Uint4 and token_VertexIn to
// token_FragmentOut, so a change inside them must be matched there.
enum Token : int32_t {
  token_Float = 256, token_Float2, token_Float3, token_Float4, token_Float2x2, token_Float3x3, token_Float4x4,
  token_Half, token_Half2, token_Half3, token_Half4, token_Half2x2, token_Half3x3, token_Half4x4,
  token_Bool, token_Bool2, token_Bool3, token_Bool4,
  token_Int, token_Int2, token_Int3, token_Int4,
  token_Uint, token_Uint2, token_Uint3, token_Uint4,
  token_Texture, token_Sampler, token_Sampler2D, token_Sampler3D, token_SamplerCube, token_Sampler2DShadow,
  token_Sampler2DMS,
  token_If, token_Else, token_For, token_While, token_Break, token_True, token_False, token_Void, token_Struct,
  token_VertexIn, token_VertexOut, token_FragmentIn, token_FragmentOut,
  token_CBuffer, token_TBuffer, token_Register, token_Return, token_Continue, token_Discard,
  token_Const, token_Static, token_Inline, token_Uniform, token_Property, token_In, token_Out, token_InOut,
  token_SamplerState, token_Technique, token_Pass, token_BlendingPreset, token_Blending, token_WriteMask,
  token_LessEqual = 322, token_GreaterEqual, token_EqualEqual, token_NotEqual, token_PlusPlus, token_MinusMinus,
  token_PlusEqual, token_MinusEqual, token_TimesEqual, token_DivideEqual, token_AndAnd, token_BarBar,
  token_FloatLiteral = 334,
  token_HalfLiteral = 335,
  token_IntLiteral = 336,
  token_Identifier = 337,
  token_EndOfStream = 338,
};

// token_WriteMask is 321, and 321 - 256 + 1 = 66. A keyword added after it would run into
// token_LessEqual, which is fixed at 322.
constexpr int kKeywordCount = 66;
extern const char* const keyword_text[kKeywordCount];

class Lexer {
public:
  Lexer(const char* file_name, const char* text, int length);

  void next();
  int get_token() const { return _token; }
  float get_float() const { return _float_value; }
  int get_int() const { return _int_value; }
  // Points into the lexer's own 256-byte buffer, so copy the text before reading on.
  const char* get_identifier() const { return _identifier; }
  int get_line() const { return _token_line; }
  const char* get_file_name() const { return _file_name; }
  bool has_error() const { return _error; }

  void scan_string();
  void get_token_name(char buffer[256]) const;
  static void token_name(int token, char buffer[256]);
  void error(const char* format, ...) TARNIS_PRINTF(2, 3);

private:
  bool skip_space_and_comments();
  bool scan_number();
  bool scan_line_directive();
  bool skip_pragma();
  void scan_identifier();
  int remaining() const { return int(_end - _cursor); }

  const char* _file_name;
  const char* _cursor;
  const char* _end;
  int _line = 1;
  bool _error = false;
  int _token = token_EndOfStream;
  float _float_value = 0;
  int _int_value = 0;
  char _identifier[256] = {};
  char _line_file_name[256] = {};
  int _token_line = 1;
};

} // namespace sl

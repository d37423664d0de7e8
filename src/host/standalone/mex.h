// SPDX-License-Identifier: GPL-3.0-or-later
// The host operations the modules use, for standalone builds (unit tests,
// benchmark, command line). A real host (Octave, MATLAB) provides its own
// mex.h; this one declares the same operations, with the same meaning, over
// our own array type: numeric arrays of every class, logical and char
// arrays, cell and struct arrays, of two or more dimensions.
//
// Where the hosts differ this layer picks the stricter side, so that code
// that runs here runs on both: a character is a 16-bit code unit (Octave's
// is a byte), texts pass in and out as UTF-8; an operation asked of the
// wrong kind of array (the doubles of an int32 array, a cell of a struct)
// throws std::invalid_argument rather than handing back memory of another
// type.
#pragma once

#include <cstddef>

typedef struct mxArray_tag mxArray;
typedef std::size_t mwSize;
typedef std::size_t mwIndex;
typedef char16_t mxChar;
typedef bool mxLogical;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };
enum mxClassID {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS,
};

// ---- Shape. An array has at least two dimensions; trailing dimensions of
// 1 after the second are dropped when it is made. mxGetN is the product of
// every dimension after the first.
std::size_t mxGetM(const mxArray* array);
std::size_t mxGetN(const mxArray* array);
std::size_t mxGetNumberOfElements(const mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);
bool mxIsEmpty(const mxArray* array);
// Bytes per element: of a number, a logical, a character; a pointer's for
// a cell or struct.
std::size_t mxGetElementSize(const mxArray* array);

// ---- Class.
mxClassID mxGetClassID(const mxArray* array);
// "double", "single", "int8" ... "uint64", "logical", "char", "cell",
// "struct", "function_handle", or an object's class.
const char* mxGetClassName(const mxArray* array);
bool mxIsNumeric(const mxArray* array);  // double, single and the integers
bool mxIsDouble(const mxArray* array);
bool mxIsSingle(const mxArray* array);
bool mxIsInt8(const mxArray* array);
bool mxIsUint8(const mxArray* array);
bool mxIsInt16(const mxArray* array);
bool mxIsUint16(const mxArray* array);
bool mxIsInt32(const mxArray* array);
bool mxIsUint32(const mxArray* array);
bool mxIsInt64(const mxArray* array);
bool mxIsUint64(const mxArray* array);
bool mxIsLogical(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsCell(const mxArray* array);
bool mxIsStruct(const mxArray* array);
bool mxIsFunctionHandle(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);

// ---- Values, column after column; null for an empty array.
// A double array's (the real parts of a complex one); throws for another class.
double* mxGetPr(const mxArray* array);
// A numeric, logical or char array's elements, in the type of its class.
void* mxGetData(const mxArray* array);
mxLogical* mxGetLogicals(const mxArray* array);  // throws unless logical
mxChar* mxGetChars(const mxArray* array);        // null unless char
// The first element as a double (0 for an empty array).
double mxGetScalar(const mxArray* array);
// A char array's characters, column after column, as UTF-8 and
// NUL-terminated: 0 when they all fit in size - 1 bytes, else 1 (and as
// many as fit). 1 and an empty text for any other array.
int mxGetString(const mxArray* array, char* buffer, mwSize size);

// ---- Making arrays. Numbers, logicals and characters start at 0, cells
// and fields as null, except where left unset.
mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateNumericMatrix(mwSize rows, mwSize cols, mxClassID class_id, mxComplexity complexity);
mxArray* mxCreateNumericArray(mwSize ndims, const mwSize* dims, mxClassID class_id, mxComplexity complexity);
// The values are left unset, for the caller to write every one.
mxArray* mxCreateUninitNumericMatrix(mwSize rows, mwSize cols, mxClassID class_id, mxComplexity complexity);
mxArray* mxCreateLogicalMatrix(mwSize rows, mwSize cols);
mxArray* mxCreateLogicalArray(mwSize ndims, const mwSize* dims);
mxArray* mxCreateLogicalScalar(mxLogical value);
// A 1 x n char row of a UTF-8 text; 0 x 0 for "".
mxArray* mxCreateString(const char* text);
// An m-row char matrix of UTF-8 texts, the shorter ones padded with blanks.
mxArray* mxCreateCharMatrixFromStrings(mwSize rows, const char** texts);
mxArray* mxCreateCharArray(mwSize ndims, const mwSize* dims);
mxArray* mxCreateCellMatrix(mwSize rows, mwSize cols);
mxArray* mxCreateCellArray(mwSize ndims, const mwSize* dims);
mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int nfields, const char** names);
mxArray* mxCreateStructArray(mwSize ndims, const mwSize* dims, int nfields, const char** names);
// Frees the array and everything it holds (its cells, its fields); null is
// ignored.
void mxDestroyArray(mxArray* array);

// ---- Cells. An element set is owned by the cell from then on; setting one
// does not free the value that was there.
mxArray* mxGetCell(const mxArray* array, mwIndex index);  // null past the end
void mxSetCell(mxArray* array, mwIndex index, mxArray* value);

// ---- Structs: an array of records that own their field values, as cells
// own theirs. Getters give null for an unknown field or index.
int mxGetNumberOfFields(const mxArray* array);  // 0 unless a struct
const char* mxGetFieldNameByNumber(const mxArray* array, int number);
int mxGetFieldNumber(const mxArray* array, const char* name);  // -1 when absent
mxArray* mxGetField(const mxArray* array, mwIndex index, const char* name);
mxArray* mxGetFieldByNumber(const mxArray* array, mwIndex index, int number);
void mxSetField(mxArray* array, mwIndex index, const char* name, mxArray* value);
void mxSetFieldByNumber(mxArray* array, mwIndex index, int number, mxArray* value);

int mexPrintf(const char* format, ...);
// Commands are not run here; the call reports success.
int mexEvalString(const char* command);
// Ends the current call: control goes back to the host, never to the caller.
[[noreturn]] void mexErrMsgTxt(const char* message);
// The same with an identifier ("component:mnemonic"); the message is a
// printf format.
[[noreturn]] void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

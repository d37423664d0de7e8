// SPDX-License-Identifier: GPL-3.0-or-later
// The host operations the module uses, for standalone builds (unit tests,
// benchmark, command line). A real host (Octave, MATLAB) provides its own
// mex.h; this one declares the same operations over our own array type.
#pragma once

#include <cstddef>

typedef struct mxArray_tag mxArray;
typedef std::size_t mwSize;

enum mxComplexity { mxREAL = 0, mxCOMPLEX = 1 };
enum mxClassID { mxDOUBLE_CLASS };  // the one numeric class made here

std::size_t mxGetM(const mxArray* array);
std::size_t mxGetN(const mxArray* array);
std::size_t mxGetNumberOfElements(const mxArray* array);
double* mxGetPr(const mxArray* array);
double mxGetScalar(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsDouble(const mxArray* array);
bool mxIsComplex(const mxArray* array);
bool mxIsSparse(const mxArray* array);
int mxGetString(const mxArray* array, char* buffer, mwSize size);
mxArray* mxCreateDoubleMatrix(mwSize rows, mwSize cols, mxComplexity complexity);
// The values are left unset, for the caller to write every one.
mxArray* mxCreateUninitNumericMatrix(mwSize rows, mwSize cols, mxClassID class_id, mxComplexity complexity);
void mxDestroyArray(mxArray* array);
mwSize mxGetNumberOfDimensions(const mxArray* array);
const mwSize* mxGetDimensions(const mxArray* array);
// Structs: an array of records that own their field values.
bool mxIsStruct(const mxArray* array);
mxArray* mxCreateStructMatrix(mwSize rows, mwSize cols, int nfields, const char** names);
mxArray* mxGetField(const mxArray* array, mwSize index, const char* name);
void mxSetField(mxArray* array, mwSize index, const char* name, mxArray* value);

int mexPrintf(const char* format, ...);
// Commands are not run here; the call reports success.
int mexEvalString(const char* command);
// Ends the current call: control goes back to the host, never to the caller.
[[noreturn]] void mexErrMsgTxt(const char* message);
// The same with an identifier ("component:mnemonic"); the message is a
// printf format.
[[noreturn]] void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

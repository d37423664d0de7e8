function varargout = toolbox_module(varargin)
%TOOLBOX_MODULE  Call the toolbox's compiled module, its errors as the caller's.
%
%  [...] = toolbox_module(command, ...) calls zelkor_mex(command, ...). The
%  module words every message for the toolbox function it serves and gives
%  it that function's identifier; Octave puts the module's own name before
%  the message, which is taken off here, so that the error reads as the
%  caller's.
%
%  See also zelkor_fit, zelkor_predict, zelkor_cv.

% SPDX-License-Identifier: GPL-3.0-or-later
try
  [varargout{1:nargout}] = zelkor_mex(varargin{:});
catch failure
  message = regexprep(failure.message, '^zelkor_mex: ', '');
  if isempty(failure.identifier)
    error('zelkor:zelkor_mex:failed', '%s', message);
  end
  error(failure.identifier, '%s', message);
end
end

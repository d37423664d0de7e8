% The demo end to end, as a user runs it: it learns, prints the reports and
% the rates, and writes its picture. A package missing for the drawing (a
% font, Ghostscript) shows up here as an error or a warning.

% SPDX-License-Identifier: GPL-3.0-or-later
picture = [tempname() '.png'];
transcript = [tempname() '.txt'];   % what the demo printed, as the user saw it
unwind_protect
  lastwarn('');
  diary(transcript);
  r = zelkor_demo(picture);
  diary('off');
  output = fileread(transcript);
  [message, id] = lastwarn();
  if ~isempty(message)
    error('the demo warned (%s): %s', id, message);
  end

  % What the user reads: the module's reports, then the demo's own lines.
  for expected = {'Paramter List:', 'Nb of leaves:', 'training error rate', ...
                  'test error rate', 'picture written to'}
    if isempty(strfind(output, expected{1}))
      error('the demo printed no "%s"', expected{1});
    end
  end
  if ~strcmp(r.picture, picture)
    error('the demo reports the picture as %s, not %s', r.picture, picture);
  end
  if ~(r.nb_leaves > 1 && r.train_error < 0.2 && r.test_error < 0.2)
    error('the demo learned a poor tree: %d leaves, error rates %g and %g', ...
          r.nb_leaves, r.train_error, r.test_error);
  end

  % The picture: a PNG (signature, then the IHDR chunk with width and height)
  % of 8 x 8 inches at 100 dpi.
  if ~exist(picture, 'file')
    error('no picture at %s', picture);
  end
  fid = fopen(picture, 'r');
  head = fread(fid, 24, 'uint8')';
  fclose(fid);
  if numel(head) < 24 || ~isequal(head(1:8), [137 80 78 71 13 10 26 10]) || ~strcmp(char(head(13:16)), 'IHDR')
    error('%s is not a PNG file', picture);
  end
  big_endian = @(bytes) sum(bytes .* 256 .^ (3:-1:0));
  sides = [big_endian(head(17:20)), big_endian(head(21:24))];
  if ~isequal(sides, [800 800])
    error('the picture is %d x %d pixels, not 800 x 800', sides);
  end
unwind_protect_cleanup
  diary('off');
  for file = {picture, transcript}
    if exist(file{1}, 'file')
      delete(file{1});
    end
  end
end_unwind_protect

"""The package's exceptions: every failure is a ZarndsndError, which is an
OSError with `errno` set, so that `except OSError` and the errno-specific
classes catch it as they catch the system's own: a file that is missing
raises a ZarndsndError that is also a FileNotFoundError, one that may not
be read a ZarndsndError that is also a PermissionError."""

from __future__ import annotations

import errno as _errno
import os
from typing import Dict, Optional, Type


class ZarndsndError(OSError):
    """A zarndsnd call failed.

    `function` is the library function that failed, `reason` the library's
    words for why (None when its failure log was sent elsewhere by the
    user's ZARNDSND_LOG), `subject` what it was given; `errno` is the
    closest system error (EIO where none fits), `filename` the file, if
    any."""

    def __init__(self, function: str, reason: Optional[str], subject: Optional[str] = None,
                 code: int = _errno.EIO, filename: Optional[str] = None) -> None:
        text = function + " failed"
        if subject:
            text += " for " + subject
        if reason:
            text += ": " + reason
        super().__init__(code, text)
        self.filename = filename
        self.function = function
        self.reason = reason
        self.subject = subject
        self._text = text

    def __str__(self) -> str:
        return self._text

    def __reduce__(self):  # type: ignore[no-untyped-def]
        # OSError pickles its args, which are not this constructor's.
        return (make_error, (self.function, self.reason, self.subject, self.errno, self.filename))


class _FileNotFound(ZarndsndError, FileNotFoundError):
    pass


class _Permission(ZarndsndError, PermissionError):
    pass


class _IsADirectory(ZarndsndError, IsADirectoryError):
    pass


class _NotADirectory(ZarndsndError, NotADirectoryError):
    pass


_BY_ERRNO: Dict[int, Type[ZarndsndError]] = {
    _errno.ENOENT: _FileNotFound,
    _errno.EACCES: _Permission,
    _errno.EPERM: _Permission,
    _errno.EISDIR: _IsADirectory,
    _errno.ENOTDIR: _NotADirectory,
}



def make_error(function: str, reason: Optional[str], subject: Optional[str] = None,
               code: int = _errno.EIO, filename: Optional[str] = None) -> ZarndsndError:
    """A ZarndsndError of the class Python gives `code` (FileNotFoundError
    for ENOENT, and so on)."""
    return _BY_ERRNO.get(code, ZarndsndError)(function, reason, subject, code, filename)


def file_problem(path: bytes) -> Optional[int]:
    """Why `path` cannot be opened for reading, as an errno; None if it can."""
    try:
        with open(path, "rb"):
            return None
    except OSError as error:
        return error.errno or _errno.EIO

"""The library's failure log, read back for the package's exceptions.

zarndsnd writes one line per failing call where ZARNDSND_LOG points, and it
reads that variable once, at its first call. Before the library is loaded,
this points it at a file of the package's own, unless the user chose a place
already: a file the user named is read back all the same; "stderr" (or
"debug" on Windows) keeps the lines there, and exceptions then carry no
reason.
"""

from __future__ import annotations

import atexit
import os
import tempfile
from typing import Optional


def reason_of(line: str, function: str) -> Optional[str]:
    """The reason a log line gives after "function: " and the handle, path or
    image it names; None when the line is not `function`'s."""
    start = function + ": "
    if not line.startswith(start):
        return None
    rest = line[len(start):]
    if rest.startswith('"'):
        # A quoted name holds no quote of its own (the library writes \x22).
        end = rest.find('": ', 1)
        return rest[end + 3:] if end > 0 else None
    if rest.startswith("0x") or rest.startswith("null: "):
        end = rest.find(": ")
        return rest[end + 2:] if end > 0 else None
    return rest


class FailureLog:
    """Where the library's lines go, and how far they have been read."""

    def __init__(self) -> None:
        chosen = os.environ.get("ZARNDSND_LOG", "")
        self._owned = False
        self.path: Optional[str] = None
        if chosen == "":
            descriptor, path = tempfile.mkstemp(prefix="zarndsnd-", suffix=".log")
            os.close(descriptor)
            os.environ["ZARNDSND_LOG"] = path
            self.path = path
            self._owned = True
            atexit.register(self._remove)
        elif chosen not in ("stderr", "debug"):
            self.path = chosen
        self._read = self._size()

    def _size(self) -> int:
        try:
            return os.path.getsize(self.path) if self.path else 0
        except OSError:
            return 0

    def _remove(self) -> None:
        if self._owned and self.path:
            try:
                os.remove(self.path)
            except OSError:
                pass

    def reason(self, function: str) -> Optional[str]:
        """The reason in the last line `function` wrote since the previous
        look, or None."""
        if not self.path:
            return None
        try:
            with open(self.path, "rb") as log:
                log.seek(self._read)
                new = log.read()
        except OSError:
            return None
        # Only whole lines: the library writes each in one piece.
        whole = new[: new.rfind(b"\n") + 1]
        self._read += len(whole)
        found = None
        for line in whole.decode("utf-8", "replace").splitlines():
            reason = reason_of(line, function)
            if reason is not None:
                found = reason
        return found

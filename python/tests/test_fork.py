"""A program that played sounds hands work to processes forked from it, as
multiprocessing's fork start method does: each worker process plays at once
on a device of its own, finds the parent's sounds refused without a wait,
and the pool ends; the parent plays on as before."""

from __future__ import annotations

import multiprocessing
import os
import time
from typing import Dict, Tuple

import pytest

import zarndsnd
from zarndsnd import _native

from conftest import tone

# Far more than a call takes; far less than the waits of 1 and 2 s a call
# makes for a thread that does not answer.
AT_ONCE = 0.8

# Set in the parent before the pool forks; the workers inherit them.
_parent: Dict[str, int] = {}


def _timed(call, *arguments) -> Tuple[object, float]:
    start = time.monotonic()
    result = call(*arguments)
    return result, time.monotonic() - start


def _task(index: int) -> Dict[str, object]:
    """One piece of work in a worker process: play a short sound twice on a
    device of its own, then try the parent's sound and device."""
    lib = _native.load()
    seen: Dict[str, object] = {"pid": os.getpid()}
    with zarndsnd.Device() as device:
        sound = device.load(tone(0.05))
        for round_ in range(2):
            _, took = _timed(sound.play)
            seen[f"play {round_} took"] = took
            seen[f"ended {round_}"] = sound.wait(timeout=3)
        parent_sound = _parent["sound"]
        seen["parent play"], seen["parent play took"] = _timed(lib.DSoundPlay, parent_sound, 0)
        seen["parent playing"] = lib.DSoundIsPlaying(parent_sound)
        _, seen["parent close took"] = _timed(lib.DSoundClose, parent_sound)
        seen["parent opens"] = lib.DSoundOpenMem(_parent["device"], tone(0.05), len(tone(0.05)))
    return seen


@pytest.mark.skipif(not hasattr(os, "fork"), reason="fork is POSIX's")
def test_worker_processes_forked_from_a_player_play_at_once(monkeypatch):
    monkeypatch.setenv("ZARNDSND_OUTPUT", "null")
    lib = _native.load()
    with zarndsnd.Device() as device:
        short = device.load(tone(0.05))
        # Played to the end: its workers are parked as the pool forks.
        for _ in range(2):
            short.play()
            assert short.wait(timeout=5)
        looped = device.load(tone(0.3))
        looped.play(loop=True)
        _parent["sound"] = looped._handle
        _parent["device"] = device._handle

        context = multiprocessing.get_context("fork")
        with context.Pool(2) as pool:
            results = pool.map_async(_task, range(4)).get(timeout=60)
        pool.join()

        assert len({r["pid"] for r in results}) >= 1
        for seen in results:
            for round_ in range(2):
                assert seen[f"play {round_} took"] < AT_ONCE, seen
                assert seen[f"ended {round_}"], seen
            assert seen["parent play"] == 0 and seen["parent play took"] < AT_ONCE, seen
            assert seen["parent playing"] == 0, seen
            assert seen["parent close took"] < AT_ONCE, seen
            assert seen["parent opens"] is None, seen

        # The parent is untouched.
        assert looped.playing
        looped.stop(0)
        assert looped.wait(timeout=3)
        short.play()
        assert short.wait(timeout=3)
    assert lib.DSoundIsPlaying(_parent["sound"]) == 0

"""Runs of one executable at the same time share its log: every record of
every run must arrive whole, in its run's order, and nothing may be lost."""

import sys
import time
import unittest

from quillon_e2e import (CRLF, E2ETestCase, ScriptModel, b, console_of,
                         exec_line, log_of, standin_exit)


class ConcurrencyTest(E2ETestCase):

    def make_runs(self, names_per_run, stem=b"img"):
        """Writes a script per run, with this many image names each (named
        after |stem|); gives each run's script, bytes, model and expected
        messages."""
        d = self.sb.map_drive()
        work = self.sb.root_win + "work\\"
        runs = []
        for r, names in enumerate(names_per_run):
            self.sb.unix("%s\\shots%d" % (d, r)).mkdir()
            data = b"".join(
                b'o w1000 n"%s\\shots%d\\%s %d-%d.tif" r0\r\n'
                % (b(d), r, stem, r, i)
                for i in range(names))
            script = work + "pano%d.txt" % r
            self.sb.write(script, data)
            model = ScriptModel(script, data)
            messages = model.run_messages(
                script, exec_line(self.inst, ["-o", "out%d.tif" % r,
                                              model.fixed_name]))
            runs.append((script, data, model, messages))
        return runs

    def start(self, runs, r, env=None):
        return self.sb.start(self.inst, b"-o out%d.tif %s" % (r, b(runs[r][0])),
                             env=env)

    def start_runs(self, count, names_per_run, env=None, stem=b"img"):
        """Starts |count| runs at once, each on its own script with this many
        image names; gives the runs and their results."""
        runs = self.make_runs([names_per_run] * count, stem)
        started = [self.start(runs, r, env) for r in range(count)]
        results = [s.wait(check_log=False) for s in started]
        return runs, results

    def check(self, runs, results):
        # Every message names its run, so each record has one owner.
        owner = {}
        for r, (_, _, _, messages) in enumerate(runs):
            for message in messages:
                self.assertNotIn(message, owner)
                owner[message] = r
        log = self.inst.read_log()
        self.assertTrue(log.endswith(CRLF))
        per_run = [[] for _ in runs]
        for record in log[:-2].split(CRLF):
            self.assertIn(record, owner, "a torn or foreign record")
            per_run[owner[record]].append(record)
        for (script, data, model, messages), result, got in zip(
                runs, results, per_run):
            self.assertEqual(got, messages)  # none lost, in the run's order
            # The images themselves do not exist: the stitcher's own code.
            self.assertEqual(result.exit_code, standin_exit(result.record))
            self.assertEqual(result.stdout, console_of(messages))
            self.assertEqual(result.record.script, model.copy)
            self.assertEqual(self.sb.unix(script).read_bytes(), data)
            self.assertFalse(self.sb.unix(model.fixed_name).exists())

    def test_six_runs_at_once(self):
        runs, results = self.start_runs(6, 20,
                                        env={"STANDIN_SLEEP_MS": "50"})
        self.check(runs, results)

    def test_four_runs_of_500_messages(self):
        runs, results = self.start_runs(4, 500)
        self.check(runs, results)

    def test_four_runs_of_2000_images(self):
        # Each run holds its records back and appends them together, in
        # batches of 64 KB; the names are long enough for each run to cross
        # one. The appends of different runs may interleave, never tear a
        # record.
        runs, results = self.start_runs(4, 2000,
                                        stem=b"shot taken from the ridge")
        for _, _, _, messages in runs:
            self.assertGreater(len(log_of(messages)), 64 * 1024)
        self.check(runs, results)

    def test_short_runs_during_a_long_pass(self):
        # One run rewrites 100,000 image names while short runs, one after
        # another, append to the same log. The long pass keeps the log
        # closed between its appends, so no short run waits out the retry
        # (that would cost it a record and show on its console).
        short = 40
        runs = self.make_runs([100000] + [1] * short)
        long_run = self.start(runs, 0)
        log = self.inst.log_path
        # Under way: its first records have reached the log.
        while long_run.process.poll() is None and not (
                log.is_file() and log.stat().st_size > 0):
            time.sleep(0.01)
        results_short, r = [], 1
        while r <= short and long_run.process.poll() is None:
            results_short.append(self.start(runs, r).wait(check_log=False))
            r += 1
        results = [long_run.wait(check_log=False)] + results_short
        runs = runs[:len(results)]
        self.check(runs, results)
        # The short runs' records did land in the middle of the long pass's.
        records = self.inst.read_log()[:-2].split(CRLF)
        long_records = set(runs[0][3])
        at = [i for i, rec in enumerate(records) if rec in long_records]
        inside = [rec for rec in records[at[0]:at[-1]]
                  if rec not in long_records]
        print("%d short runs, %d of their records inside the long pass's"
              % (len(results_short), len(inside)), file=sys.stderr)
        self.assertGreater(len(results_short), 0)
        self.assertGreater(len(inside), 0)


if __name__ == "__main__":
    unittest.main()

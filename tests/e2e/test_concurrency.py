"""Runs of one executable at the same time share its log: every record of
every run must arrive whole, in its run's order, and nothing may be lost."""

import unittest

from quillon_e2e import (CRLF, E2ETestCase, ScriptModel, b, console_of,
                         exec_line, standin_exit)


class ConcurrencyTest(E2ETestCase):

    def start_runs(self, count, names_per_run, env=None):
        """Starts |count| runs at once, each on its own script with this many
        image names; gives each run's expected messages and its result."""
        d = self.sb.map_drive()
        work = self.sb.root_win + "work\\"
        runs = []
        for r in range(count):
            self.sb.unix("%s\\shots%d" % (d, r)).mkdir()
            data = b"".join(
                b'o w1000 n"%s\\shots%d\\img %d-%d.tif" r0\r\n' % (b(d), r, r, i)
                for i in range(names_per_run))
            script = work + "pano%d.txt" % r
            self.sb.write(script, data)
            model = ScriptModel(script, data)
            messages = model.run_messages(
                script, exec_line(self.inst, ["-o", "out%d.tif" % r,
                                              model.fixed_name]))
            runs.append((script, data, model, messages))
        started = [self.sb.start(self.inst, b"-o out%d.tif %s" % (r, b(script)),
                                 env=env)
                   for r, (script, _, _, _) in enumerate(runs)]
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


if __name__ == "__main__":
    unittest.main()

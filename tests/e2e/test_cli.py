#!/usr/bin/env python3
"""The daemon's command line: help, option faults and start-up errors, all of
which end before any address lookup, so they run here."""
import unittest

from harness import BANNER, binary, main, run_cli

HELP = """澜汐大学校园网自动登陆程序参数说明：
必须参数：
-user      用户名（必须提供）
-passwd    密码（必须提供）

可选参数：
-nettype   运营商类型（telecom, unicom, cmcc），不加参数则使用校园网
-studentmode  启用学生模式（不带值）
-ip        路由器IP（必须与-mac一起使用）
-mac       路由器MAC（必须与-ip一起使用）
-help      显示此帮助信息

示例（Linux）：
./Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd
/opt/Tidewell_Net_AutoLogin/Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd -nettype telecom -studentmode
./Tidewell_Net_AutoLogin -user 2209150318 -passwd ExamplePwd -ip 10.9.88.77 -mac 52:7E:19:C0:3B:D6

示例（Windows）：
Tidewell_Net_AutoLogin.exe -user 2209150318 -passwd ExamplePwd
C:\\\\Program Files\\\\Tidewell_Net_AutoLogin\\\\Tidewell_Net_AutoLogin.exe -user 2209150318 -passwd ExamplePwd -nettype telecom -studentmode
C:\\\\Program Files\\\\Tidewell_Net_AutoLogin\\\\Tidewell_Net_AutoLogin.exe -user 2209150318 -passwd ExamplePwd -ip 10.9.88.77 -mac 52:7E:19:C0:3B:D6

"""  # the help text, then the empty line after it


def usage(prog):
    return (f"Usage of {prog}:\n"
            "  -help\n    \t显示帮助信息\n"
            "  -ip string\n    \t路由器IP（必须与-mac一起使用）\n"
            "  -mac string\n    \t路由器MAC（必须与-ip一起使用）\n"
            "  -nettype string\n    \t运营商类型（telecom, unicom, cmcc）\n"
            "  -passwd string\n    \t密码\n"
            "  -studentmode\n    \t启用学生模式\n"
            "  -user string\n    \t用户名\n")


PAIR = ("❌ 错误：必须同时提供user和passwd参数，或者都不提供（通过配置文件）\n"
        "💡 请使用 -help 查看参数说明\n")
ROUTER_PAIR = "❌ 错误：必须同时提供ip和mac参数，两者缺一不可\n"


def carrier(value):
    return f"❌ 错误：运营商类型必须为telecom, unicom, cmcc（不区分大小写），当前值: {value}\n"


class CommandLineTest(unittest.TestCase):
    def check(self, args, out, err, status, argv0=None):
        got = run_cli(args, argv0=argv0)
        self.assertEqual(got, (BANNER + out, err, status), args)

    def test_help(self):
        for args in (["-help"], ["--help"], ["-help=true"],
                     ["-user", "u", "-help"],            # no password
                     ["-nettype", "ctcc", "-ip", "1", "-help"],  # bad carrier, one router key
                     ["-help", "extra", "-bogus"]):      # parsing stops at extra
            with self.subTest(args=args):
                self.check(args, HELP, "", 0)

    def test_parser_usage_request(self):
        exe = binary()
        for args in (["-h"], ["--h"], ["-h=0"], ["-user", "u", "-h", "-bogus"]):
            with self.subTest(args=args):
                self.check(args, "", usage(exe), 0)
        # The listing names the program as it was invoked.
        self.check(["-h"], "", usage("./Tidewell_Net_AutoLogin"), 0,
                   argv0="./Tidewell_Net_AutoLogin")

    def test_parser_faults(self):
        exe = binary()
        cases = [
            (["-bogus"], "flag provided but not defined: -bogus"),
            (["-help", "--nope=1"], "flag provided but not defined: -nope"),
            (["---user", "u"], "bad flag syntax: ---user"),
            (["-=x"], "bad flag syntax: -=x"),
            (["-user", "u", "-passwd"], "flag needs an argument: -passwd"),
            (["-studentmode="], 'invalid boolean value "" for -studentmode: parse error'),
            (["-help=yes\t"], 'invalid boolean value "yes\\t" for -help: parse error'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.check(args, "", message + "\n" + usage(exe), 2)

    def test_start_up_errors(self):
        cases = [
            (["-user", "u"], PAIR),
            (["-passwd", "p"], PAIR),
            (["-user=", "-passwd", "p"], PAIR),
            (["-help=false", "-user", "u"], PAIR),
            (["-user", "u", "-passwd", "p", "-nettype", "telecom2"], carrier("telecom2")),
            (["-user", "u", "-passwd", "p", "-nettype", "ctcc", "-ip", "1.2.3.4"], carrier("ctcc")),
            (["-user", "u", "-passwd", "p", "-ip", "10.9.88.77"], ROUTER_PAIR),
            (["-user", "u", "-passwd", "p", "-nettype", "TeleCom", "-mac", "52:7E:19:C0:3B:D6"],
             ROUTER_PAIR),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                self.check(args, out, "", 1)

    def test_no_account_and_no_password_means_config_file_mode(self):
        # Each run has a fresh, empty working directory: the template is
        # written and the run ends there, before any address lookup.
        first_run = ("❌ 错误: 未找到配置文件，配置文件 'config.txt' 已创建，请先填写上网信息后重新运行程序\n"
                     "💡 请编辑 config.txt 后重新运行本程序。\n")
        for args in ([], ["-user=", "-passwd="], ["just", "words"],
                     ["-studentmode", "false", "-user", "u", "-passwd", "p"],
                     ["-studentmode", "-ip", "1.2.3.4", "-nettype", "ctcc"]):
            with self.subTest(args=args):
                self.check(args, first_run, "", 1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""What a user gets from `cmake --install` and from the Debian package, tried as a user would.

  install_test.py install --build DIR --cxx COMPILER --version V [--expect PATH...]
      installs the build into a scratch prefix; every expected file must be there, every
      public header must compile on its own from the installed include folder, the package
      configuration must not point back into the source or build tree, and a small program
      (consumer/) built with find_package(nglist) must run a job through the call interface,
      and the example programs of examples/ must build against it.

  install_test.py programs-alone --source DIR --build DIR
      configures the checkout as the demo command does (no tests), with GoogleTest and the
      benchmark library made unfindable: it must configure, and nothing nglist is built from
      may name either.

  install_test.py package --build DIR --cxx COMPILER --version V [--man]
      builds the Debian package with cpack, checks the dependencies it declares, unpacks it
      with dpkg -x into a scratch root, runs the programs and a small job from there, and
      builds the small program against the unpacked package.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# A small job: sort, with duplicates dropped. Lines end in CR LF, the default record format.
JOB_INPUT = b"pear\r\napple\r\nfig\r\napple\r\n"
JOB_COMMAND = "S(#1,C,A) DUPO(#1)"
JOB_OUTPUT = b"apple\r\nfig\r\npear\r\n"
CHECKOUT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class Failure(Exception):
    pass


def run(args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)
    if done.returncode != 0:
        raise Failure(f"{' '.join(map(str, args))} ended with exit status {done.returncode}:\n"
                      f"{done.stdout}{done.stderr}")
    return done


def clean_environment():
    """The machine settings of the caller must not steer the jobs of the test."""
    return {k: v for k, v in os.environ.items() if not k.startswith("NGLIST_")}


def run_job(program, work, extra_args=()):
    """Runs the small job with PROGRAM (sortcall or the consumer) in WORK; returns its stdout."""
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "names"), "wb") as f:
        f.write(JOB_INPUT)
    done = run([program, *extra_args, "names", "sorted", JOB_COMMAND], cwd=work,
               env=clean_environment(), stdin=subprocess.DEVNULL)
    with open(os.path.join(work, "sorted"), "rb") as f:
        got = f.read()
    if got != JOB_OUTPUT:
        raise Failure(f"{program}: the job wrote {got!r}, not {JOB_OUTPUT!r}")
    return done.stdout


def build_consumer(args, prefix, scratch):
    """A program of someone else's, built against the package under PREFIX alone, runs a job;
    the example programs of the checkout (examples/*.cpp) build against it too."""
    consumer_build = os.path.join(scratch, "consumer")
    examples = os.path.join(CHECKOUT, "examples")
    sources = sorted(os.path.join(examples, f) for f in os.listdir(examples) if f.endswith(".cpp"))
    run(["cmake", "-S", os.path.join(CHECKOUT, "tests", "install", "consumer"),
         "-B", consumer_build, f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_PREFIX_PATH={prefix}",
         "-DCMAKE_BUILD_TYPE=Release", "-DNGLIST_EXAMPLES=" + ";".join(sources)])
    run(["cmake", "--build", consumer_build])
    sort_once = os.path.join(consumer_build, "sort_once")
    said = run_job(sort_once, os.path.join(scratch, "consumer-job"))
    if said.strip() != "records 3 status 0":
        raise Failure(f"the consumer printed {said!r}")
    done = subprocess.run([sort_once], capture_output=True, text=True)
    if args.version not in done.stderr:
        raise Failure(f"the installed nglist/version.h does not say {args.version}: {done.stderr!r}")


def check_install(args, scratch):
    prefix = os.path.join(scratch, "prefix")
    run(["cmake", "--install", args.build, "--prefix", prefix])

    missing = [p for p in args.expect if not os.path.exists(os.path.join(prefix, p))]
    if missing:
        raise Failure(f"not installed: {', '.join(missing)}")
    for program in ("nglist", "sortcall"):
        if not os.access(os.path.join(prefix, "bin", program), os.X_OK):
            raise Failure(f"bin/{program} is not an installed program")

    # Each public header stands on its own: it includes nothing that stayed behind.
    include = os.path.join(prefix, "include")
    headers = sorted(os.path.relpath(os.path.join(d, f), include)
                     for d, _, files in os.walk(include) for f in files if f.endswith(".h"))
    if "nglist/sort_call.h" not in headers:
        raise Failure(f"the call interface is not among the installed headers {headers}")
    for header in headers:
        run([args.cxx, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I", include,
             "-x", "c++", "-"], input=f'#include "{header}"\n')

    # The package configuration holds no path of this checkout.
    config_dir = None
    for d, _, files in os.walk(prefix):
        if "nglistConfig.cmake" in files:
            config_dir = d
    if not config_dir:
        raise Failure("no nglistConfig.cmake installed")
    roots = {os.path.realpath(args.build), CHECKOUT}
    for name in os.listdir(config_dir):
        with open(os.path.join(config_dir, name), encoding="utf-8") as f:
            text = f.read()
        for root in roots:
            if root in text:
                raise Failure(f"{name} names {root}: the installed package depends on the checkout")

    build_consumer(args, prefix, scratch)


def check_programs_alone(args, scratch):
    build = os.path.join(scratch, "build")
    run(["cmake", "-S", args.source, "-B", build, "-G", "Ninja", "-DBUILD_TESTING=OFF",
         "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"])
    commands = run(["ninja", "-C", build, "-t", "commands", "nglist", "sortcall"]).stdout
    if "nglist" not in commands:
        raise Failure("the build plan of nglist is empty")
    for library in ("gtest", "gmock", "benchmark"):
        if library in commands:
            raise Failure(f"building nglist and sortcall needs {library}")


def check_package(args, scratch):
    out = os.path.join(scratch, "out")
    run(["cpack", "-G", "DEB", "--config", os.path.join(args.build, "CPackConfig.cmake"),
         "-B", out])
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    if len(debs) != 1:
        raise Failure(f"cpack made {debs}, not one Debian package")
    deb = os.path.join(out, debs[0])

    fields = {}
    for field in ("Package", "Version", "Depends"):
        fields[field] = run(["dpkg-deb", "-f", deb, field]).stdout.strip()
    if fields["Package"] != "nglist" or fields["Version"] != args.version:
        raise Failure(f"the package is {fields['Package']} {fields['Version']}")
    # The programs load the C++ run time, SQLite and libsodium.
    for library in ("libstdc++6", "libsqlite3-0", "libsodium"):
        if library not in fields["Depends"]:
            raise Failure(f"the package does not depend on {library}: Depends: {fields['Depends']}")

    root = os.path.join(scratch, "root")
    run(["dpkg", "-x", deb, root])
    bin_dir = os.path.join(root, "usr", "bin")
    sortcall = os.path.join(bin_dir, "sortcall")
    said = run_job(sortcall, os.path.join(scratch, "job"))
    if "NUMBER OF RECORDS =          3" not in said or "SORT STATUS       =          0" not in said:
        raise Failure(f"the packaged sortcall printed {said!r}")
    version = run([os.path.join(bin_dir, "nglist"), "--version"], stdin=subprocess.DEVNULL)
    if args.version not in version.stdout:
        raise Failure(f"the packaged nglist --version printed {version.stdout!r}")
    # Once sortcall's help offers --version, the packaged program must answer it.
    help_text = run([sortcall, "--help"]).stdout
    if "--version" in help_text:
        version = run([sortcall, "--version"])
        if args.version not in version.stdout:
            raise Failure(f"the packaged sortcall --version printed {version.stdout!r}")
    else:
        print("package_test: sortcall --help lists no --version yet; checked a job only")
    # The library as packaged (stripped, and unpacked elsewhere than /usr) still builds a program.
    build_consumer(args, os.path.join(root, "usr"), scratch)
    if args.man:
        for page in ("man1/sortcall.1", "man1/nglist.1", "man7/sortcall-language.7"):
            if not os.path.exists(os.path.join(root, "usr", "share", "man", page)):
                raise Failure(f"the package holds no manual page {page}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mode", choices=("install", "programs-alone", "package"))
    parser.add_argument("--build", required=True)
    parser.add_argument("--source")
    parser.add_argument("--version")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--expect", nargs="*", default=[])
    parser.add_argument("--man", action="store_true", help="the manual pages were built")
    args = parser.parse_args()
    if args.mode == "package":
        for tool in ("cpack", "dpkg-deb", "dpkg"):
            if not shutil.which(tool):
                print(f"package_test: skipped, no {tool} (scripts/deps.sh installs it)")
                sys.exit(77)
    with tempfile.TemporaryDirectory(prefix=f"nglist-{args.mode}-") as scratch:
        try:
            {"install": check_install, "programs-alone": check_programs_alone,
             "package": check_package}[args.mode](args, scratch)
        except Failure as failure:
            print(f"{args.mode}_test: {failure}", file=sys.stderr)
            sys.exit(1)
    print(f"{args.mode}_test: passed")


if __name__ == "__main__":
    main()

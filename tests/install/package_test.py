#!/usr/bin/python3
"""cpack -G DEB from the build folder, checked without installing the package."""
import os
import re
import subprocess
import tempfile
import unittest

BUILD = os.environ['TAVIK_BUILD']
VERSION = os.environ['TAVIK_VERSION']
APP_ID = os.environ['TAVIK_APP_ID']
MODULES = [f'./usr/{os.environ["TAVIK_MODULE_INSTALL_DIR"]}/tavik-{m}.so' for m in ['window', 'sound']]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
FILES = {
    './usr/bin/tavik',
    f'./usr/share/applications/{APP_ID}.desktop',
    f'./usr/share/metainfo/{APP_ID}.metainfo.xml',
    './usr/share/man/man1/tavik.1',
    f'./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg',
} | {f'./usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png' for s in ICON_SIZES} | set(MODULES)


def run(*args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f'{" ".join(args)} failed ({result.returncode}):\n'
                             + result.stdout + result.stderr)
    return result.stdout


class DebPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        # The package and cpack's staging go to the temporary folder, not the build's.
        run(os.environ['CPACK'], '-G', 'DEB', '-B', cls.tmp.name, cwd=BUILD)
        arch = run('dpkg', '--print-architecture').strip()
        cls.deb = os.path.join(cls.tmp.name, f'tavik_{VERSION}_{arch}.deb')

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def control(self):
        info = run('dpkg-deb', '--info', self.deb)
        return dict(re.findall(r'(?m)^ ([A-Z][\w-]*): (.*)$', info))

    def test_control_fields(self):
        control = self.control()
        self.assertEqual(control['Package'], 'tavik')
        self.assertEqual(control['Version'], VERSION)
        self.assertEqual(control['Recommends'], 'timgm6mb-soundfont | fluid-soundfont-gm')
        # Found by dpkg-shlibdeps from the libraries the program links, with versions;
        # libqt6svg6 holds the plugin that draws the icon.
        depends = [d.strip().split()[0] for d in control['Depends'].split(',')]
        for library in ['libc6', 'libfluidsynth', 'libqt6widgets6', 'libqt6svg6', 'librtmidi',
                        'libsndfile1', 'libuchardet0']:
            with self.subTest(library=library):
                self.assertTrue(any(d.startswith(library) for d in depends), depends)
        self.assertRegex(control['Depends'], r'libc6 \(>= [\d.]+\)')

    def test_contents_are_the_installed_files(self):
        listing = run('dpkg-deb', '--contents', self.deb).splitlines()
        files = {line.split()[-1] for line in listing if line.startswith('-')}
        self.assertEqual(files, FILES)

    def test_extracted_program_runs(self):
        root = os.path.join(self.tmp.name, 'root')
        run('dpkg', '-x', self.deb, root)
        program = os.path.join(root, 'usr/bin/tavik')
        for elf in [program] + [os.path.join(root, m) for m in MODULES]:
            self.assertNotIn('not found', run('ldd', elf))
        # Every symbol bound as a module loads: the modules find what they
        # call of the program in it. Listing loads the sound devices', a wrong
        # option (with no display) the window's.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.tmp.name, 'config'),
                   LD_BIND_NOW='1')
        env.pop('DISPLAY', None)
        devices = run(program, '--list-devices', env=env).splitlines()
        self.assertEqual(devices[0], '0 Tavik MIDI Mapper')
        usage = subprocess.run([program, '--no-such-option'], capture_output=True, text=True,
                               timeout=60, env=env)
        self.assertNotIn('symbol lookup error', usage.stderr)
        self.assertNotIn('ModuleEntry', usage.stderr)
        # Checked once the program lists --version among its options.
        if '--version' in usage.stdout + usage.stderr:
            self.assertRegex(run(program, '--version', env=env), rf'^tavik {re.escape(VERSION)}\b')


if __name__ == '__main__':
    unittest.main()

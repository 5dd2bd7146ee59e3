#!/usr/bin/python3
"""cmake --install into a staging folder, checked as a desktop would read it."""
import configparser
import os
import re
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

TAVIK = os.environ['TAVIK']
BUILD = os.environ['TAVIK_BUILD']
VERSION = os.environ['TAVIK_VERSION']
APP_ID = os.environ['TAVIK_APP_ID']
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def read_text(path):
    with open(path, encoding='ascii') as f:
        return f.read()


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    if head[:8] != b'\x89PNG\r\n\x1a\n' or head[12:16] != b'IHDR':
        return None
    return struct.unpack('>II', head[16:24])


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        env = dict(os.environ, DESTDIR=cls.tmp.name)
        result = run(os.environ['CMAKE'], '--install', BUILD, '--prefix', '/usr', env=env)
        if result.returncode != 0:
            raise AssertionError('cmake --install failed:\n' + result.stdout + result.stderr)
        cls.usr = os.path.join(cls.tmp.name, 'usr')
        cls.desktop = f'{cls.usr}/share/applications/{APP_ID}.desktop'
        cls.metainfo = f'{cls.usr}/share/metainfo/{APP_ID}.metainfo.xml'
        cls.man = f'{cls.usr}/share/man/man1/tavik.1'

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def assertQuiet(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def entry(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.desktop, encoding='utf-8')
        return parser['Desktop Entry']

    def test_desktop_entry_validates(self):
        result = self.assertQuiet(run('desktop-file-validate', self.desktop))
        self.assertEqual(result.stdout + result.stderr, '')
        entry = self.entry()
        self.assertEqual(entry['Exec'], 'tavik %F')
        self.assertEqual(entry['Categories'], 'AudioVideo;Audio;Player;Midi;')
        self.assertEqual(entry['MimeType'], 'audio/midi;audio/x-midi;')
        self.assertEqual(entry['Terminal'], 'false')

    def test_exec_and_icon_are_installed(self):
        entry = self.entry()
        program = f'{self.usr}/bin/{entry["Exec"].split()[0]}'
        self.assertTrue(os.access(program, os.X_OK), program)
        icons = f'{self.usr}/share/icons/hicolor'
        svg = f'{icons}/scalable/apps/{entry["Icon"]}.svg'
        self.assertTrue(ET.parse(svg).getroot().tag.endswith('svg'), svg)
        for size in ICON_SIZES:
            with self.subTest(size=size):
                png = f'{icons}/{size}x{size}/apps/{entry["Icon"]}.png'
                self.assertTrue(os.path.isfile(png), png)
                self.assertEqual(png_size(png), (size, size))

    def test_metainfo_validates(self):
        self.assertQuiet(run('appstreamcli', 'validate', '--no-net', self.metainfo))
        # The tree as a software centre reads it: metainfo, its desktop entry and icons together.
        self.assertQuiet(run('appstreamcli', 'validate-tree', '--no-net', self.usr))
        root = ET.parse(self.metainfo).getroot()
        self.assertEqual(root.findtext('id'), APP_ID)
        self.assertEqual(root.findtext('launchable'), f'{APP_ID}.desktop')
        self.assertEqual(root.findtext('provides/binary'), 'tavik')
        self.assertEqual([r.get('version') for r in root.iter('release')], [VERSION])

    def test_man_page_renders_without_warnings(self):
        result = self.assertQuiet(run('groff', '-man', '-ww', '-z', self.man))
        self.assertEqual(result.stderr, '')
        self.assertIn(f'"tavik {VERSION}"', read_text(self.man).splitlines()[0])

    def test_man_page_covers_every_option_of_the_usage(self):
        usage = run(TAVIK, '--no-such-option')
        self.assertEqual(usage.returncode, 64)
        options = set(re.findall(r'--[a-z][a-z-]*', usage.stdout + usage.stderr))
        options.discard('--no-such-option')
        self.assertIn('--render', options)
        page = read_text(self.man).replace('\\-', '-')
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertTrue(re.search(rf'(?m)^\.(B|BI|BR|RB) .*{option}\b', page),
                                f'{option} is missing from the man page')


    def test_man_page_has_an_entry_for_every_key_of_the_readme(self):
        """A request run into the text before it (".TP" at a line's end) had
        swallowed the entry after it."""
        with open(os.path.join(os.environ['TAVIK_SOURCE'], 'README.md'), encoding='utf-8') as f:
            readme = f.read()
        table = readme.split('| key | does |', 1)[1].split('\n\n', 1)[0]
        keys = [re.split(r' / |, ', row.split('|')[1].strip())[0]
                for row in table.splitlines()[2:]]
        self.assertIn('Ctrl+O', keys)
        lines = read_text(self.man).replace('\\-', '-').splitlines()
        entries = [line for before, line in zip(lines, lines[1:]) if before == '.TP']
        for key in keys:
            with self.subTest(key=key):
                self.assertTrue(any(key in entry for entry in entries), f'no entry for {key}')

    def test_man_page_and_readme_tell_the_same_settings(self):
        """They had drifted apart: another soundfont search, another driver
        order, no DeviceName. Both follow the settings the README's table
        lists and the search order the synthesizer's source has."""
        source = os.environ['TAVIK_SOURCE']
        with open(os.path.join(source, 'README.md'), encoding='utf-8') as f:
            readme = f.read()
        with open(os.path.join(source, 'src/sound/devices/synth_search.cpp'), encoding='utf-8') as f:
            search = f.read()
        page = read_text(self.man).replace('\\-', '-')
        settings = re.findall(r'^\| `\[(\w+)\]` \| `(\w+)`', readme, re.M)
        self.assertIn(('General', 'DeviceName'), settings)
        for section, value in settings:
            with self.subTest(setting=value):
                self.assertTrue(re.search(rf'(?m)^\.BR \[{section}\] " {value}\b', page),
                                f'[{section}] {value} is missing from the man page')

        def in_order(text, names):
            at = 0
            for name in names:
                found = text.find(name, at)
                if found < 0:
                    return False
                at = found + len(name)
            return True

        def listed(constant):
            body = re.search(constant + r'\[\] = \{(.*?)\};', search, re.S).group(1)
            return re.findall(r'"([^"]+)"', body)

        drivers, soundfonts = listed('kDriverOrder'), listed('kKnownSoundfonts')
        readme_drivers = readme[readme.index('`AudioDriver`'):]
        page_drivers = page[page.index('AudioDriver'):]
        self.assertTrue(in_order(readme_drivers, drivers), drivers)
        self.assertTrue(in_order(page_drivers, drivers), drivers)
        for name in soundfonts:
            stem = name.rsplit('.', 1)[0]
            self.assertIn(stem, readme)
            self.assertIn(stem, page)


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""Checks a built Vorlen.exe without running it: the PE headers, the resources (dialog template,
icon group, version block, manifest) and the DLLs it imports.

    check_executable.py <Vorlen.exe> <x86|amd64>

Standard library only: the PE file is read by hand.
"""
import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 14, 16, 24
CHINESE_PRC, ENGLISH_US = 2052, 1033
MACHINES = {'x86': (0x14C, 0x10B), 'amd64': (0x8664, 0x20B)}
SYSTEM_DLLS = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'comctl32.dll', 'ole32.dll', 'oleaut32.dll', 'shell32.dll',
               'shlwapi.dll', 'advapi32.dll', 'comdlg32.dll', 'uxtheme.dll', 'msvcrt.dll'}


class PeFile:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        assert data[:2] == b'MZ' and data[pe:pe + 4] == b'PE\0\0', 'not a PE file'
        self.machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            '<HHIIIHH', data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from('<H', data, optional)[0]
        self.subsystem = struct.unpack_from('<H', data, optional + 68)[0]
        directories = optional + (96 if self.magic == 0x10B else 112)
        self.directories = [struct.unpack_from('<II', data, directories + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = [struct.unpack_from('<IIII', data, table + 40 * i + 8) for i in range(sections)]

    def offset(self, rva):
        for virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return rva - address + raw_offset
        raise ValueError(f'RVA {rva:#x} outside every section')

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b'\0', start)].decode('ascii')

    def imports(self):
        rva = self.directories[1][0]
        names = []
        while True:
            descriptor = struct.unpack_from('<IIIII', self.data, self.offset(rva))
            if not any(descriptor):
                return names
            names.append(self.c_string(descriptor[3]))
            rva += 20

    def resources(self):
        """{(type, name): {language: bytes}} for resources with numeric ids."""
        base = self.offset(self.directories[2][0])

        def entries(offset):
            named, numbered = struct.unpack_from('<HH', self.data, base + offset + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from('<II', self.data, base + offset + 16 + 8 * i)
                yield ident, target

        found = {}
        for kind, kind_dir in entries(0):
            for name, name_dir in entries(kind_dir & 0x7FFFFFFF):
                for language, leaf in entries(name_dir & 0x7FFFFFFF):
                    rva, size = struct.unpack_from('<II', self.data, base + leaf)
                    found.setdefault((kind, name), {})[language] = self.data[self.offset(rva):self.offset(rva) + size]
        return found


def read_wide(data, offset):
    end = offset
    while data[end:end + 2] != b'\0\0':
        end += 2
    return data[offset:end].decode('utf-16-le'), end + 2


def read_sz_or_ord(data, offset):
    if data[offset:offset + 2] == b'\xff\xff':
        return struct.unpack_from('<H', data, offset + 2)[0], offset + 4
    return read_wide(data, offset)


def align4(offset):
    return (offset + 3) & ~3


def parse_dialog(data):
    version, signature, _, ex_style, style, count, x, y, cx, cy = struct.unpack_from('<HHIIIHhhhh', data, 0)
    menu, offset = read_sz_or_ord(data, 26)
    window_class, offset = read_sz_or_ord(data, offset)
    title, offset = read_wide(data, offset)
    point_size, weight, italic, charset = struct.unpack_from('<HHBB', data, offset)
    face, offset = read_wide(data, offset + 6)
    dialog = dict(version=version, signature=signature, ex_style=ex_style, style=style, box=(x, y, cx, cy), menu=menu,
                  window_class=window_class, title=title, font=(point_size, weight, italic, charset, face))
    controls = []
    for _ in range(count):
        offset = align4(offset)
        _, item_ex_style, item_style, ix, iy, icx, icy, ident = struct.unpack_from('<IIIhhhhi', data, offset)
        kind, offset = read_sz_or_ord(data, offset + 24)
        text, offset = read_sz_or_ord(data, offset)
        extra = struct.unpack_from('<H', data, offset)[0]
        offset += 2 + extra
        controls.append((ident, kind, text, (ix, iy, icx, icy), item_style, item_ex_style))
    return dialog, controls


def parse_version(data):
    """The fixed file info and {key: value} of every string table, and the translations."""
    fixed = struct.unpack_from('<13I', data, 40)
    strings, translations = {}, []

    def children(start, end):
        while start < end:
            length, value_length, kind = struct.unpack_from('<HHH', data, start)
            key, value_offset = read_wide(data, start + 6)
            value_offset = align4(value_offset)
            yield key, value_offset, value_length, kind, start + length
            start = align4(start + length)

    total = struct.unpack_from('<H', data, 0)[0]
    for key, offset, _, _, end in children(align4(40 + 52), total):
        if key == 'StringFileInfo':
            for table, table_offset, _, _, table_end in children(offset, end):
                values = {}
                for name, value_offset, value_length, _, _ in children(table_offset, table_end):
                    values[name] = data[value_offset:value_offset + 2 * value_length].decode('utf-16-le').rstrip('\0')
                strings[table] = values
        elif key == 'VarFileInfo':
            for name, value_offset, value_length, _, _ in children(offset, end):
                if name == 'Translation':
                    translations += [struct.unpack_from('<HH', data, value_offset + 4 * i)
                                     for i in range(value_length // 4)]
    return fixed, strings, translations


class ExecutableTestCase(unittest.TestCase):
    """Tests of one executable, `path`, built for `arch`; its headers parsed once as `pe`."""
    path = None
    arch = None

    @classmethod
    def setUpClass(cls):
        with open(cls.path, 'rb') as file:
            cls.pe = PeFile(file.read())


class VorlenExecutable(ExecutableTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.resources = cls.pe.resources()

    def resource(self, kind, name, language):
        languages = self.resources.get((kind, name), {})
        self.assertEqual(list(languages), [language], f'resource {kind}/{name} languages')
        return languages[language]

    def test_is_a_gui_program_for_the_intended_processor(self):
        machine, magic = MACHINES[self.arch]
        self.assertEqual(self.pe.machine, machine)
        self.assertEqual(self.pe.magic, magic)
        self.assertEqual(self.pe.subsystem, 2, 'Windows GUI subsystem')

    def test_imports_only_system_libraries(self):
        imports = [name.lower() for name in self.pe.imports()]
        self.assertIn('kernel32.dll', imports)
        for name in imports:
            self.assertNotRegex(name, r'^(libstdc\+\+|libgcc|libwinpthread|msvcr\d+d|msvcp\d+d|ucrtbased|vcruntime)')
            self.assertIn(name, SYSTEM_DLLS)

    def test_dialog_template(self):
        dialog, controls = parse_dialog(self.resource(RT_DIALOG, 102, CHINESE_PRC))
        self.assertEqual((dialog['version'], dialog['signature']), (1, 0xFFFF), 'extended template')
        self.assertEqual(dialog['style'], 0x90C000C8)
        self.assertEqual(dialog['ex_style'], 0x00040000)
        self.assertEqual(dialog['box'], (0, 0, 302, 146))
        self.assertEqual((dialog['menu'], dialog['window_class'], dialog['title']), ('', '', 'Vorlen'))
        self.assertEqual(dialog['font'], (9, 0, 0, 1, 'MS Shell Dlg'))
        edit, button, static = 0x81, 0x80, 0x82
        edit_style, button_style, static_style = 0x50810080, 0x50010000, 0x50020000
        self.assertEqual(controls, [
            (1000, edit, '', (20, 40, 178, 14), edit_style, 0),
            (1001, edit, '', (20, 67, 178, 14), edit_style, 0),
            (1002, button, 'DXF 文件路径', (203, 39, 61, 14), button_style, 0),
            (1003, button, '保存 plt 文件', (203, 67, 61, 14), button_style, 0),
            (1004, button, '关闭', (226, 97, 50, 20), button_style, 0),
            (1005, button, '转换', (169, 97, 50, 20), button_style, 0),
            (-1, static, '注意： 文件路径不要有空格,dxf文件版本Autocad2002或以下', (17, 14, 188, 8), static_style, 0),
        ])

    def test_icon_group_holds_thirteen_images(self):
        group = self.resource(RT_GROUP_ICON, 128, CHINESE_PRC)
        reserved, kind, count = struct.unpack_from('<HHH', group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 13))
        images = set()
        for i in range(count):
            width, height, _, _, planes, bits, size, ident = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i)
            pixels = width or 256
            image = self.resources[(RT_ICON, ident)][CHINESE_PRC]
            self.assertEqual(len(image), size)
            if image.startswith(b'\x89PNG'):
                self.assertEqual(struct.unpack_from('>II', image, 16), (pixels, pixels))
            else:
                header = struct.unpack_from('<IiiHH', image, 0)
                self.assertEqual(header, (40, pixels, 2 * pixels, 1, bits))
            self.assertEqual((width, height, planes), (pixels % 256, pixels % 256, 1))
            images.add((pixels, bits))
        expected = {(size, bits) for size in (48, 32, 24, 16) for bits in (4, 8, 32)} | {(256, 32)}
        self.assertEqual(images, expected)

    def test_version_block(self):
        fixed, strings, translations = parse_version(self.resource(RT_VERSION, 1, CHINESE_PRC))
        signature, _, file_ms, file_ls, product_ms, product_ls, mask, flags, os, kind, subtype, date_ms, date_ls = fixed
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), (0x10000, 1, 0x10000, 1))
        self.assertEqual((mask, flags, os, kind, subtype, date_ms, date_ls), (0x3F, 0, 0x40004, 1, 0, 0, 0))
        self.assertEqual(list(strings), ['080404B0'])
        values = strings['080404B0']
        self.assertEqual({key: values.get(key) for key in ('FileDescription', 'InternalName', 'OriginalFilename',
                                                           'FileVersion', 'ProductVersion', 'ProductName')},
                         {'FileDescription': 'Vorlen', 'InternalName': 'Vorlen.exe', 'OriginalFilename': 'Vorlen.exe',
                          'FileVersion': '1.0.0.1', 'ProductVersion': '1.0.0.1', 'ProductName': 'Vorlen'})
        self.assertTrue(values.get('CompanyName'))
        self.assertTrue(values.get('LegalCopyright'))
        self.assertEqual(translations, [(0x0804, 1200)])

    def test_manifest(self):
        manifest = ElementTree.fromstring(self.resource(RT_MANIFEST, 1, ENGLISH_US))
        v1, v3 = '{urn:schemas-microsoft-com:asm.v1}', '{urn:schemas-microsoft-com:asm.v3}'
        identity = manifest.find(f'{v1}dependency/{v1}dependentAssembly/{v1}assemblyIdentity')
        self.assertEqual(dict(identity.attrib), {
            'type': 'win32', 'name': 'Microsoft.Windows.Common-Controls', 'version': '6.0.0.0',
            'processorArchitecture': self.arch, 'publicKeyToken': '6595b64144ccf1df', 'language': '*'})
        level = manifest.find(f'{v3}trustInfo/{v3}security/{v3}requestedPrivileges/{v3}requestedExecutionLevel')
        self.assertEqual(dict(level.attrib), {'level': 'asInvoker', 'uiAccess': 'false'})
        dpi = manifest.find(f'{v3}application/{v3}windowsSettings/'
                            '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware')
        self.assertEqual(dpi.text.strip(), 'true')
        self.assertEqual([key for key in self.resources if key[0] == RT_MANIFEST], [(RT_MANIFEST, 1)])


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[2] not in MACHINES:
        sys.exit(__doc__)
    VorlenExecutable.path, VorlenExecutable.arch = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)

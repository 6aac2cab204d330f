"""Reads vellum-convert's output back with real parsers.

For every document (the builder documents below, and with --corpus every
document of a corpus directory):

  - jsonl: every line is a JSON object (json.loads); the objects are the
    token stream, from which the expected structure is derived;
  - markdown: cmark-gfm (CommonMark with the table and footnotes extensions)
    renders it; every table comes back as a <table> with the token stream's
    rows, each with the table's column count of cells; every list as <ul> or
    <ol> with its items; every paragraph's and heading's text as itself (each
    line's outer spaces aside, which Markdown does not keep), the held stories
    (text boxes, headers and footers) after the main text under their names;
    every link with its target; every note as one footnote;
  - html: html5lib parses it in strict mode, which fails on any parse error;
  - json: every line is an object of the file that validates against
    docs/json-schema.json (python3-jsonschema);
  - text: valid UTF-8.

The builder's documents without structure are read with --scan. Every output
must be valid UTF-8 and every run end with status 0, or with status 1 and the
encrypted message alone for an encrypted document, or the not-a-Word-document
message alone (and no output but json's object and html's empty page) for the corpus files that are none; with
--corpus each run must also take less than a second.

usage: read_back.py VELLUM_CONVERT VELLUM_MKDOC [--corpus DIR]
Exit status 0 when everything passes, 1 otherwise, 77 when a parser is
missing (1 instead under CI=true).
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from urllib.parse import unquote

# The limit holds for an uninstrumented build; under the sanitizers every run
# is several times slower, so their test run sets VELLUM_TIME_LIMIT higher.
TIME_LIMIT = float(os.environ.get('VELLUM_TIME_LIMIT', '1.0'))

# Builder documents of every construct (a list: the text form of a Word file).
DOCUMENTS = [
    'Opening paragraph{PAR}Runs are joined: {FIELD}PAGE{SEP}2{/FIELD}and a note{FN} here.{PAR}'
    'one{BR}two{BR}{BR}three{BR}{BR}{PAR}   {PAR}Last{PAR}',
    'Opening paragraph{PAR}{BULLET} one{PAR}{BULLET} two{PAR}1. first{PAR}a. sub{PAR}b. sub2{PAR}'
    'After{PAR}',
    'Opening paragraph{PAR}1. one{PAR}2. two{PAR}p1{PAR}p2{PAR}p3{PAR}p4{PAR}p5{PAR}1. again{PAR}'
    '2. more{PAR}a. x{PAR}{CELL}x{ROW}c. q{PAR}Tail{PAR}',
    'Opening paragraph{PAR}a{CELL}b{CELL}c{ROW}{CELL}x{ROW}only{ROW}line{BR}break{CELL}p|q{ROW}'
    'After the table{PAR}',
    'Opening paragraph{PAR}Before the break{PAGE}after it{PAR}{PAGE}Next page{PAR}',
    'Opening paragraph{PAR}Stars *a* _b_ `c` [d](e) <f> a|b ~g~ &amp; back\\slash "q"{PAR}'
    '# not a heading{PAR}- not an item{PAR}+ nor this{PAR}12. nor a number{PAR}3) nor this{PAR}'
    '=== nor a rule{PAR}---{PAR}> nor a quote{PAR}   spaced   {BR}  {BR}last{PAR}'
    '    four spaces{PAR}[x]: /url{PAR}<div>{PAR}* * *{PAR}~~~{PAR}```{PAR}trailing\\{PAR}'
    'Before{NUL}{x01}junk{x02}{REP 30}z{/REP} after{PAR}',
    'Opening paragraph{PAR}a. one{PAR}b. two{PAR}{BULLET} inner{PAR}{BULLET} more{PAR}'
    '1. deep{PAR}2. deeper{PAR}c. three{PAR}Tail{PAR}',
    'Opening paragraph{PAR}A. upper{PAR}B. case{PAR}{PAGE}C. after a break{PAR}x{CELL}y{ROW}'
    'D. after a table{PAR}End{PAR}',
    'Opening paragraph{PAR}1. one{PAR}{CELL}{ROW}2. two{PAR}{PAR}3. three{BR}{BR}with breaks{PAR}'
    'End{PAR}',
    'Opening paragraph{PAR}1. {PAR}a. sub{PAR}b. x{PAR}',
    'Opening paragraph{PAR}{BULLET}{PAR}1. one{PAR}2. two{PAR}',
    'Opening paragraph{PAR}1. one{PAR}2.{PAR}3. three{PAR}',
    # A Word file, its text in 16-bit characters of several scripts.
    ['format word97', 'wide',
     'main Opening paragraph{PAR}{u041F}{u0440}{u0438}{u0432}{u0435}{u0442}, {u03BA}{u03CC}{u03C3}'
     '{u03BC}{u03B5} *{u4E16}{u754C}* {uD83D}{uDE00}{PAR}{u05E9}{u05DC}{u05D5}{u05DD}{CELL}'
     '{u0639}{u0631}{u0628}{u064A}|{ROW}{BULLET} {u00C9}t{u00E9}{PAR}{BULLET} {u201C}q{u201D} '
     '{u2014} {uD800}{PAR}a. {u00E0} la carte{PAR}b. {u00FC}ber{PAR}After{PAR}',
     'footnotes {FN}{u00A7} 1 note{PAR}'],
    'Opening paragraph{PAR}Caf{xe9} {x93}quoted{x94} {x80}{x81}{x9f}{xff}{PAR}{x95}{PAR}',
]

WARNING = re.compile(r'^vellum-convert: .*: '
                     r'(Suprious \^U ignored|Unexpected value .*|Popping invalid list type .*)$')


def fail(failures, name, what):
    failures.append(f'{name}: {what}')


# The corpus files that are not Word documents (whatever their names say).
NOT_WORD = {'Bug61268.doc', 'TestRobert_Flaherty.doc', 'multimedia.doc'}

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs',
                      'json-schema.json')


def run(args, name, failures, corpus):
    start = time.monotonic()
    r = subprocess.run(args, capture_output=True)
    took = time.monotonic() - start
    if corpus and took >= TIME_LIMIT:
        fail(failures, name, f'{" ".join(args[1:-1])} took {took:.2f} s')
    try:
        out = r.stdout.decode('utf-8')
    except UnicodeDecodeError as e:
        fail(failures, name, f'{" ".join(args[1:-1])}: output is not UTF-8: {e}')
        out = r.stdout.decode('utf-8', 'replace')
    err = r.stderr.decode('utf-8', 'replace').splitlines()
    encrypted = f'vellum-convert: {args[-1]}: is encrypted'
    not_word = f'vellum-convert: {args[-1]}: not a Word document'
    if name in NOT_WORD:
        if r.returncode != 1 or err != [not_word] or (out and not {'json', 'html'} & set(args)):
            fail(failures, name, f'{" ".join(args[1:-1])}: status {r.returncode}, {err}, '
                 f'{len(out)} bytes out: not refused as a Word document')
        return out
    if r.returncode == 1 and err[-1:] == [encrypted]:
        err = err[:-1]
    elif r.returncode != 0:
        fail(failures, name, f'{" ".join(args[1:-1])}: status {r.returncode}: {err}')
    for line in err:
        if not WARNING.match(line):
            fail(failures, name, f'{" ".join(args[1:-1])}: unexpected message {line!r}')
    return out


def normal(text):
    return '\n'.join(line.strip(' \t') for line in text.split('\n'))


NOTE_STORIES = ('footnotes', 'endnotes', 'comments')
HEADER_KINDS = ['even page header', 'header', 'even page footer', 'footer', 'first page header',
                'first page footer']


def in_output_order(objects):
    """The objects in the converter's order: the main text, then the held
    stories (footnotes, endnotes, comments, text boxes, headers and footers),
    each note or header part opened by a ('story', where) marker. A story
    whose first object does not say its note or part stays in place."""
    main, held = [], {g: [] for g in ('footnotes', 'endnotes', 'comments', 'boxes', 'headers')}
    mode, where, in_table = {}, {}, {}
    last = 'main'
    for o in objects:
        story = o.get('story', 'main')
        # List and item objects that tell no story belong to the one before.
        if o['type'] in ('LIST', 'ITEM'):
            if story == 'main':
                story = last
        else:
            last = story
        group = 'boxes' if story in ('text boxes', 'header text boxes') else story
        if group not in held:
            main.append(o)
            continue
        if story not in mode:
            told = ('note' in o) if group in NOTE_STORIES else ('header' in o) if group == 'headers' else True
            mode[story] = told
            where[story] = (group, None, None)
        if not mode[story]:
            main.append(o)
            continue
        if o['type'] == 'TABLE':
            in_table[story] = o['tag'] == 'start'
        if in_table.get(story) and o['type'] != 'TABLE':
            pass
        elif group in NOTE_STORIES and 'note' in o:
            where[story] = (group, o['note'], o.get('author'))
        elif group == 'headers' and 'header' in o:
            where[story] = (group, o['section'], o['header'])
        if group == 'headers' and where[story][2] == 6:
            continue
        held[group].append((where[story], o))
    out = list(main)
    for group in held.values():
        last = None
        for w, o in group:
            if w != last:
                out.append(('story', w))
                last = w
            out.append(o)
    return out


def links_of(o):
    """The links of a jsonl object's text that the formats write as links
    (a link to a bookmark stays text)."""
    return [x for x in o.get('links', []) if not x['target'].startswith('#')]


def expected_structure(objects):
    """The tables, lists and paragraph texts that the Markdown must give, and
    the links and the notes."""
    tables, lists, paragraphs, links, notes = [], [], [], [], []
    # Per open list: [kind, kept label or None, list record or None (not shown), item state
    # (None, 'pending', 'shown' or 'outside'), the item's label]. An item reaches the
    # Markdown with its first block; a numbered or lettered item whose first paragraph is
    # a heading is that heading instead, its label in front, outside every list.
    levels = []
    para = None
    table = None
    heading = False
    after_spec = after_label = False
    story = None        # the held story being read: (group, note or section, author or kind)
    note_text = None    # a note's text, gathered
    title = None        # the name that the next block of a held story gets
    target, link_text = None, None
    out_paragraphs = paragraphs

    def flush_label():
        if levels and levels[-1][1] is not None:
            paragraphs.append(levels[-1][1])
            levels[-1][1] = None

    def show_items(count):
        for i in range(count):
            level = levels[i]
            if level[3] != 'pending':
                continue
            level[3] = 'shown'
            label = level[4].replace('\x7f', '').strip(' \t')
            number = re.match(r'[0-9]*', label).group(0)
            ordered = level[0] == 'enumerate' and 0 < len(number) <= 9
            if level[0] == 'listalpha' or (level[0] == 'enumerate' and not ordered):
                level[1] = label if label else None
            if level[2] is None or level[2][0] != ('ol' if ordered else 'ul'):
                # A list starts, or a numbered list goes on with another marker.
                depth = 1 + sum(1 for x in levels[:i] if x[2] is not None)
                level[2] = ['ol' if ordered else 'ul', depth, 0]
                if note_text is None:
                    flush_title()
                    lists.append(level[2])
            level[2][2] += 1

    def hide_lists():
        for level in reversed(levels):
            if level[3] == 'shown':
                level[3] = 'outside'
            if level[1] is not None:
                paragraphs.append(level[1])
                level[1] = None
            level[2] = None

    def close_item():
        if levels[-1][3] == 'pending':
            show_items(len(levels))
        flush_label()
        levels[-1][3] = None

    def place_block(heading_label=False):
        """A block of the innermost item comes; the prefix of a heading that is the item."""
        if not levels or levels[-1][3] != 'pending':
            show_items(len(levels))
            return ''
        if not heading_label or levels[-1][0] == 'itemize':
            show_items(len(levels))
            return ''
        show_items(len(levels) - 1)
        hide_lists()
        levels[-1][3] = 'outside'
        label = levels[-1][4]
        if levels[-1][0] == 'listalpha' and label and label[-1] not in ' \t':
            label += ' '
        return label

    def end_paragraph():
        nonlocal para
        if para is None:
            return
        # Markdown cannot end a paragraph with a line break, nor with a line
        # of spaces after one.
        text = para.replace('\x7f', '').rstrip(' \t\n')
        if heading:
            text = ' '.join(line.strip(' \t') for line in text.split('\n'))
        if text:
            if levels and levels[-1][1] is not None:
                text = levels[-1][1] + ' ' + text
                levels[-1][1] = None
            block(text)
        para = None

    def flush_title():
        nonlocal title
        if title is not None:
            paragraphs.append(title)
            title = None

    def block(text):
        nonlocal note_text
        flush_title()
        if note_text is not None:
            note_text = (note_text + ' ' + text) if note_text else text
        else:
            paragraphs.append(text)

    def end_link():
        nonlocal target, link_text
        if target is not None and link_text.strip(' \t\n'):
            links.append(target)
        target, link_text = None, None

    def end_story():
        nonlocal note_text, title
        end_paragraph()
        while levels:
            close_item()
            levels.pop()
        if note_text is not None:
            notes.append(normal(note_text))
        note_text = None
        if story and story[0] == 'headers':
            title = None

    for o in in_output_order(objects):
        if isinstance(o, tuple):  # a held story's note or part starts
            end_link()
            end_story()
            group = o[1][0]
            if group in NOTE_STORIES:
                note_text = (o[1][2].strip(' \t') + ':') if group == 'comments' and o[1][2] and o[1][2].strip(' \t') else ''
            elif group == 'headers':
                title = 'Section %d %s' % (o[1][1] + 1, HEADER_KINDS[o[1][2]] if 0 <= o[1][2] < 6 else 'header')
            elif story is None or story[0] != group:
                title = 'Text boxes'
            story = o[1]
            continue
        t, start = o['type'], o['tag'] == 'start'
        if t == 'PARAGRAPH':
            if start:
                text = o.get('text', '')
                prefix = ''
                if para is None:
                    heading = 'heading' in o and note_text is None
                    prefix = place_block('heading' in o)
                if after_label:
                    text = text.lstrip(' \t')
                    after_label = not text
                elif after_spec and text.startswith(' ') and (para or '').endswith(' '):
                    text = text[1:]
                if text:
                    after_spec = False
                spans = links_of(o)
                raw = text.encode('utf-8', 'surrogateescape')
                for k, span in enumerate(spans):
                    segment = raw[span['start']:span['start'] + span['length']].decode(
                        'utf-8', 'replace')
                    if k == 0 and span['start'] == 0 and span['target'] == target:
                        link_text += segment  # the link goes on from the run before
                    else:
                        end_link()
                        target, link_text = span['target'], segment
                if not spans or spans[-1]['start'] + spans[-1]['length'] < len(raw):
                    end_link()
                para = (para or '') + prefix + text
            else:
                end_link()
                end_paragraph()
                after_spec = False
        elif t == 'SPEC':
            if start:
                after_spec = True
        elif t == 'CODE':
            if start and o.get('code') == 'footnote' and story and story[0] in NOTE_STORIES:
                after_label = True  # a note's own label
            elif start and o.get('code') == 'page break':
                if para is None:
                    place_block()
                end_paragraph()
                para = '' if para is not None else None
                flush_label()
        elif t == 'TABLE':
            end_paragraph()
            if start:
                place_block()
                table = {'columns': o['columns'], 'rows': []}
            elif table is not None:
                columns = max([table['columns']] + table['rows'])
                if table['rows'] and columns > 0:
                    flush_label()
                    if note_text is None:  # a note's tables render among the footnotes
                        flush_title()
                        tables.append((len(table['rows']), columns))
                table = None
        elif t == 'ROW' and start and table is not None:
            table['rows'].append(0)
        elif t == 'FIELD' and start and table is not None:
            if note_text is None:
                raw = o.get('text', '').encode('utf-8', 'surrogateescape')
                for span in links_of(o):
                    if raw[span['start']:span['start'] + span['length']].strip():
                        links.append(span['target'])
            if not table['rows']:
                table['rows'].append(0)
            table['rows'][-1] += 1
        elif t == 'LIST':
            end_paragraph()
            if start:
                flush_label()
                levels.append([o.get('list'), None, None, None, ''])
            elif levels:
                close_item()
                levels.pop()
        elif t == 'ITEM':
            end_paragraph()
            if not levels:
                continue
            close_item()
            if start:
                levels[-1][3] = 'pending'
                levels[-1][4] = o.get('label', '')
        elif t == 'DOCUMENT' and not start:
            end_paragraph()
    end_link()
    end_story()
    return tables, [tuple(x) for x in lists], [normal(p) for p in paragraphs], links, notes


class Rendered(html.parser.HTMLParser):
    """The tables, lists, paragraph and heading texts, links and footnotes of
    cmark-gfm's HTML."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.lists, self.paragraphs, self.links, self.notes = [], [], [], [], []
        self.open_lists = []  # [tag, items] in open order
        self.text = None      # the text of the open paragraph or tight item
        self.table = None
        self.footnotes = 0    # inside the footnotes section (its depth of sections)
        self.note = None      # the text of the footnote being read
        self.skip = 0         # inside a footnote reference or back reference

    def end_text(self):
        if self.text is not None and self.text.strip(' \t\n'):
            self.paragraphs.append(normal(self.text))
        self.text = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if self.footnotes:
            if tag == 'section':
                self.footnotes += 1
            elif tag == 'li' and self.footnotes == 1 and self.note is None:
                self.note = ''
            elif tag == 'a' and 'footnote-backref' in (a.get('class') or ''):
                self.skip += 1
            elif tag in ('p', 'br', 'td', 'li') and self.note:
                self.note += ' '
            return
        if tag == 'section' and 'footnotes' in (a.get('class') or ''):
            self.end_text()
            self.footnotes = 1
            return
        if tag == 'sup' and 'footnote-ref' in (a.get('class') or ''):
            self.skip += 1
            return
        if self.skip:
            return
        if tag == 'br':
            if self.text is not None:
                self.text += '\n'
            return
        headings = ('h1', 'h2', 'h3', 'h4', 'h5', 'h6')
        if tag in ('p', 'li', 'ul', 'ol', 'table', 'hr', 'tr', 'pre', 'blockquote') + headings:
            self.end_text()
        if tag in ('p', 'li') + headings:
            self.text = ''
            if tag == 'li' and self.open_lists:
                self.open_lists[-1][2] += 1
        elif tag in ('ul', 'ol'):
            record = [tag, len(self.open_lists) + 1, 0]
            self.lists.append(record)
            self.open_lists.append(record)
        elif tag == 'table':
            self.table = []
        elif tag == 'tr' and self.table is not None:
            self.table.append(0)
        elif tag in ('td', 'th') and self.table:
            self.table[-1] += 1
        elif tag == 'a' and 'href' in a:
            self.links.append(a['href'])
        elif tag in ('pre', 'blockquote', 'em', 'strong', 'a', 'code', 'del', 'img', 'sup'):
            self.paragraphs.append(f'<{tag}> where none belongs')

    def handle_endtag(self, tag):
        if self.footnotes:
            if tag == 'section':
                self.footnotes -= 1
            elif tag == 'li' and self.footnotes == 1 and self.note is not None:
                self.notes.append(normal(' '.join(self.note.split(' ')).strip(' ')))
                self.note = None
            elif tag == 'a' and self.skip:
                self.skip -= 1
            return
        if tag == 'sup' and self.skip:
            self.skip -= 1
            return
        if tag in ('p', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6'):
            self.end_text()
        elif tag in ('ul', 'ol') and self.open_lists:
            self.open_lists.pop()
        elif tag == 'table' and self.table is not None:
            self.tables.append((len(self.table), max(self.table) if self.table else 0))
            if len(set(self.table)) > 1:
                self.paragraphs.append(f'a table of rows with different cell counts {self.table}')
            self.table = None

    def handle_data(self, data):
        if self.skip:
            return
        if self.footnotes:
            if self.note is not None:
                self.note += data.replace('\n', '')
            return
        if self.text is not None:
            self.text += data.replace('\n', '')


def same_note_text(text):
    """A note's text as compared: its words, spaces aside."""
    return ''.join(text.split())


CHECKED = {'tables': 0, 'lists': 0, 'paragraphs': 0, 'links': 0, 'notes': 0, 'objects': 0}


def check(convert, name, path, failures, corpus, scan=False):
    import html5lib
    import jsonschema
    if scan:
        convert = [convert, '--scan']
    else:
        convert = [convert]
    with open(SCHEMA, encoding='utf-8') as f:
        validator = jsonschema.Draft202012Validator(json.load(f))
    for number, line in enumerate(run(convert + ['-t', 'json', path], name, failures,
                                      corpus).splitlines(), 1):
        try:
            o = json.loads(line)
        except ValueError as e:
            fail(failures, name, f'json line {number} is not JSON: {e}')
            continue
        CHECKED['objects'] += 1
        for error in validator.iter_errors(o):
            fail(failures, name, f'json line {number} breaks the schema: {error.message[:300]}')
        if o.get('file') != path or (name in NOT_WORD) != (o.get('status') == 'not a Word document'):
            fail(failures, name, f'json line {number}: file {o.get("file")!r}, status '
                 f'{o.get("status")!r}')
    if name in NOT_WORD:
        for to in ('jsonl', 'markdown', 'html', 'text'):
            run(convert + ['-t', to, path], name, failures, corpus)
        return
    lines = run(convert + ['-t', 'jsonl', path], name, failures, corpus).splitlines()
    objects = []
    for number, line in enumerate(lines, 1):
        try:
            o = json.loads(line)
        except ValueError as e:
            fail(failures, name, f'jsonl line {number} is not JSON: {e}')
            return
        if not isinstance(o, dict) or o.get('file') != path:
            fail(failures, name, f'jsonl line {number} is not an object of the file: {line}')
            return
        objects.append(o)

    markdown = run(convert + ['-t', 'markdown', path], name, failures, corpus)
    cmark = subprocess.run(['cmark-gfm', '-e', 'table', '-e', 'footnotes'], input=markdown.encode(),
                           capture_output=True, check=True)
    rendered = Rendered()
    rendered.feed(cmark.stdout.decode('utf-8'))
    rendered.close()
    tables, lists, paragraphs, links, notes = expected_structure(objects)
    want = (tables, lists, paragraphs, [unquote(x) for x in links])
    for key, found in zip(('tables', 'lists', 'paragraphs', 'links'), want):
        CHECKED[key] += len(found)
    got = (rendered.tables, [tuple(x) for x in rendered.lists], rendered.paragraphs,
           [unquote(x) for x in rendered.links])
    # cmark-gfm keeps the notes that are referenced, in the order of their
    # first reference: each must be one of the notes, once.
    pool = [same_note_text(n) for n in notes]
    for n in rendered.notes:
        if same_note_text(n) in pool:
            pool.remove(same_note_text(n))
        else:
            fail(failures, name, f'markdown footnote {n!r} is none of the notes')
    CHECKED['notes'] += len(rendered.notes)
    for what, w, g in zip(('tables (rows, cells)', 'lists (tag, depth, items)', 'paragraphs',
                           'links'), want, got):
        if w != g:
            first = next((i for i, (a, b) in enumerate(zip(w, g)) if a != b), min(len(w), len(g)))
            fail(failures, name, f'markdown {what} differ at {first}: '
                 f'want {w[first:first + 2]!r}, got {g[first:first + 2]!r} '
                 f'({len(w)} against {len(g)})')

    page = run(convert + ['-t', 'html', path], name, failures, corpus)
    parser = html5lib.HTMLParser(strict=True)
    try:
        parser.parse(page)
    except Exception as e:  # html5lib raises ParseError (and nothing more specific)
        fail(failures, name, f'html does not parse: {e}')

    run(convert + ['-t', 'text', path], name, failures, corpus)


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    convert, mkdoc = sys.argv[1], sys.argv[2]
    missing = []
    try:
        import html5lib  # noqa: F401
    except ImportError:
        missing.append('python3-html5lib')
    try:
        import jsonschema  # noqa: F401
    except ImportError:
        missing.append('python3-jsonschema')
    if not shutil.which('cmark-gfm'):
        missing.append('cmark-gfm')
    if missing:
        print(f'SKIPPED: {", ".join(missing)} not found')
        return 1 if os.environ.get('CI') == 'true' else 77
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for number, description in enumerate(DOCUMENTS, 1):
            path = os.path.join(scratch, f'document-{number}.doc')
            if isinstance(description, list):  # the text form of a Word file
                subprocess.run([mkdoc, '--word', '-o', path],
                               input='\n'.join(description).encode() + b'\n', check=True)
            else:
                subprocess.run([mkdoc, '-o', path], input=description.encode(), check=True)
            check(convert, f'builder document {number}', path, failures, False,
                  scan=not isinstance(description, list))
    documents = 0
    if len(sys.argv) == 5:
        corpus = sys.argv[4]
        if not os.path.isdir(corpus):
            print(f'SKIPPED: no corpus at {corpus}')
            return 1 if os.environ.get('CI') == 'true' else 77
        for entry in sorted(os.listdir(corpus)):
            if entry.lower().endswith('.doc'):
                documents += 1
                check(convert, entry, os.path.join(corpus, entry), failures, True)
    for f in failures:
        print(f)
    print(f'{len(DOCUMENTS)} builder documents, {documents} corpus documents '
          f'({CHECKED["tables"]} tables, {CHECKED["lists"]} lists, '
          f'{CHECKED["paragraphs"]} paragraphs, {CHECKED["links"]} links and '
          f'{CHECKED["notes"]} footnotes read back, {CHECKED["objects"]} json objects '
          f'validated), {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

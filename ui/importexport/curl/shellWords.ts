// Splits a pasted command line into words the way a POSIX shell does, so that
// what reaches the cURL option reader is exactly what cURL would see in argv.
// Nothing is expanded: "$name" and backquotes stay as written.

/** The words of each simple command, in order. Operators (| ; & && > <) and newlines end a command. */
// A run of characters that mean nothing special to the shell.
const PLAIN_RUN = /[^\s\\'"$|;&<>()#]+/y;

export function shellCommands(text: string): string[][] {
  const commands: string[][] = [];
  let words: string[] = [];
  let word = '';
  let inWord = false;
  const n = text.length;
  let i = 0;

  const endWord = () => {
    if (inWord) words.push(word);
    word = '';
    inWord = false;
  };
  const endCommand = () => {
    endWord();
    if (words.length > 0) commands.push(words);
    words = [];
  };

  while (i < n) {
    const ch = text[i];
    if (ch === '\\') {
      const next = text[i + 1];
      if (next === '\n') {
        i += 2;
        continue;
      }
      if (next === '\r' && text[i + 2] === '\n') {
        i += 3;
        continue;
      }
      if (next === undefined) {
        i += 1;
        continue;
      }
      word += next;
      inWord = true;
      i += 2;
      continue;
    }
    if (ch === "'") {
      const close = text.indexOf("'", i + 1);
      const end = close < 0 ? n : close;
      word += text.slice(i + 1, end);
      inWord = true;
      i = end + 1;
      continue;
    }
    if (ch === '"') {
      i = readDoubleQuoted(text, i + 1, (part) => (word += part));
      inWord = true;
      continue;
    }
    if (ch === '$' && text[i + 1] === "'") {
      i = readAnsiC(text, i + 2, (part) => (word += part));
      inWord = true;
      continue;
    }
    if (ch === ' ' || ch === '\t' || ch === '\r') {
      endWord();
      i += 1;
      continue;
    }
    if (ch === '\n' || ch === ';' || ch === '|' || ch === '&' || ch === '>' || ch === '<' || ch === '(' || ch === ')') {
      endCommand();
      i += 1;
      continue;
    }
    PLAIN_RUN.lastIndex = i;
    const run = PLAIN_RUN.exec(text);
    if (run) {
      word += run[0];
      inWord = true;
      i += run[0].length;
      continue;
    }
    if (ch === '#' && !inWord) {
      const eol = text.indexOf('\n', i);
      i = eol < 0 ? n : eol;
      continue;
    }
    word += ch;
    inWord = true;
    i += 1;
  }
  endCommand();
  return commands;
}

// Inside double quotes a backslash escapes only these; before anything else it is kept.
const DOUBLE_QUOTE_ESCAPABLE = new Set(['$', '`', '"', '\\']);

function readDoubleQuoted(text: string, start: number, emit: (part: string) => void): number {
  let i = start;
  let run = start;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '"') {
      emit(text.slice(run, i));
      return i + 1;
    }
    if (ch === '\\') {
      const next = text[i + 1];
      if (next !== undefined && DOUBLE_QUOTE_ESCAPABLE.has(next)) {
        emit(text.slice(run, i) + next);
        i += 2;
        run = i;
        continue;
      }
      if (next === '\n') {
        emit(text.slice(run, i));
        i += 2;
        run = i;
        continue;
      }
      if (next === '\r' && text[i + 2] === '\n') {
        emit(text.slice(run, i));
        i += 3;
        run = i;
        continue;
      }
    }
    i += 1;
  }
  emit(text.slice(run));
  return text.length;
}

const SIMPLE_ESCAPES: Record<string, number> = {
  a: 7,
  b: 8,
  e: 27,
  E: 27,
  f: 12,
  n: 10,
  r: 13,
  t: 9,
  v: 11,
  '\\': 92,
  "'": 39,
  '"': 34,
  '?': 63,
};

const utf8 = new TextDecoder();
const utf8Encoder = new TextEncoder();

/** $'…' quoting: escapes give bytes, which are read back as UTF-8 at the closing quote. */
function readAnsiC(text: string, start: number, emit: (part: string) => void): number {
  const bytes: number[] = [];
  const pushText = (s: string) => {
    for (const b of utf8Encoder.encode(s)) bytes.push(b);
  };
  let i = start;
  let run = start;
  const flushRun = (to: number) => {
    if (to > run) pushText(text.slice(run, to));
  };
  while (i < text.length) {
    const ch = text[i];
    if (ch === "'") {
      flushRun(i);
      emit(utf8.decode(new Uint8Array(bytes)));
      return i + 1;
    }
    if (ch !== '\\') {
      i += 1;
      continue;
    }
    flushRun(i);
    const next = text[i + 1];
    i += 2;
    if (next === undefined) {
      i = text.length;
    } else if (next in SIMPLE_ESCAPES) {
      bytes.push(SIMPLE_ESCAPES[next]);
    } else if (next >= '0' && next <= '7') {
      let digits = next;
      while (digits.length < 3 && /[0-7]/.test(text[i] ?? '')) digits += text[i++];
      bytes.push(parseInt(digits, 8) & 0xff);
    } else if (next === 'x') {
      const m = /^[0-9A-Fa-f]{1,2}/.exec(text.slice(i, i + 2));
      if (m) {
        bytes.push(parseInt(m[0], 16));
        i += m[0].length;
      } else pushText('\\x');
    } else if (next === 'u' || next === 'U') {
      const m = (next === 'u' ? /^[0-9A-Fa-f]{1,4}/ : /^[0-9A-Fa-f]{1,8}/).exec(text.slice(i, i + (next === 'u' ? 4 : 8)));
      if (m) {
        const cp = parseInt(m[0], 16);
        pushText(cp <= 0x10ffff ? String.fromCodePoint(cp) : '');
        i += m[0].length;
      } else pushText('\\' + next);
    } else if (next === 'c' && i < text.length) {
      bytes.push(text.charCodeAt(i) & 0x1f);
      i += 1;
    } else {
      pushText('\\' + next);
    }
    run = i;
  }
  flushRun(text.length);
  emit(utf8.decode(new Uint8Array(bytes)));
  return text.length;
}

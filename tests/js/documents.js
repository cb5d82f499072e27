'use strict';
// Builds database documents as text in the exact form the module writes:
// members in ascending byte order of their keys, ", " and ": " as
// separators, U+2028 and U+2029 escaped. Used to store hand-made documents
// with writeData and to state the exact text expected back from readData.

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

function quote(text) {
  return JSON.stringify(text).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

// Strings, booleans, null, arrays and objects; numbers are left out on
// purpose, since the module writes them in its own form.
function dump(value) {
  if (value === null) return 'null';
  if (typeof value === 'string') return quote(value);
  if (typeof value === 'boolean') return String(value);
  if (Array.isArray(value)) return `[${value.map(dump).join(', ')}]`;
  if (typeof value === 'object') {
    const members = Object.keys(value).sort(byteOrder)
      .map((key) => `${quote(key)}: ${dump(value[key])}`);
    return `{${members.join(', ')}}`;
  }
  throw new Error(`cannot dump ${typeof value}`);
}

// An entry object as the entry commands make it: the three properties, and
// the edited time at the epoch unless given.
function entry(name, { username = '', password = '', notes = '' } = {}, edited = '0') {
  return { edited, name, properties: { notes, password, username } };
}

// A change-log record; `t` is the time text in microseconds.
function record({ action, name, props, id, parent = '', t }) {
  return { action, entry: entry(name, props), entry_name: name, id, parent_id: parent, t };
}

function document({ name = '', edited = '0', entries = {}, log = [] } = {}) {
  return { edited, entries, log, name };
}

// A 32-character hexadecimal id that makes the order of ids obvious.
function hexId(label) {
  return Buffer.from(label).toString('hex').padEnd(32, '0').slice(0, 32);
}

module.exports = { byteOrder, dump, entry, record, document, hexId };

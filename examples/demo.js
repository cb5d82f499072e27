'use strict';
// The life of a password database on two devices, told step by step.
// Run it with ./scripts/demo.sh, which gives it a private, empty data directory.
const bridge = require('..');

const passphrase = 'correct horse battery staple';
const reply = (text) => JSON.parse(text);
const show = (label, value) => console.log(`${label.padEnd(44)} ${typeof value === 'string' ? value : JSON.stringify(value)}`);

console.log('== One device');
show('createDB("laptop")', bridge.createDB('laptop', passphrase));
show('databaseExists("laptop")', bridge.databaseExists('laptop'));
show('checkKey with the right passphrase', bridge.checkKey('laptop', passphrase));
show('checkKey with a wrong one', bridge.checkKey('laptop', 'wrong'));

const password = bridge.generatePassword(20, 'abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789');
show('generatePassword(20, alphabet)', password);
show('createEntry "mail"', bridge.createEntry('laptop', passphrase,
  JSON.stringify({ entry_name: 'mail', username: 'ada@example.org', password, notes: '' })));
show('createEntry "bank"', bridge.createEntry('laptop', passphrase,
  JSON.stringify({ entry_name: 'bank', username: 'ada', password: 'hunter2', notes: 'old' })));
show('createEntry "mail" again', bridge.createEntry('laptop', passphrase,
  JSON.stringify({ entry_name: 'mail' })));
show('editEntry "bank"', bridge.editEntry('laptop', passphrase,
  JSON.stringify({ entry_name: 'bank', username: 'ada', password: bridge.generatePassword(24, 'abcdef0123456789'), notes: 'rotated' })));
show('fetchEntries', bridge.fetchEntries('laptop', passphrase));
show('fetchEntry "mail" (wrong passphrase)', bridge.fetchEntry('laptop', 'wrong', 'mail'));

console.log('\n== A second device gets a copy');
let remote = { salt: bridge.fetchSalt('laptop'), content: bridge.fetchEncrypted('laptop') };
show('remote copy: salt', remote.salt);
show('remote copy: content (length)', remote.content.length);
show('createDbFromRemote("phone")', bridge.createDbFromRemote('phone', remote.salt, remote.content));
show('fetchEntries on the phone', bridge.fetchEntries('phone', passphrase));

console.log('\n== Both devices change things independently');
show('laptop: createEntry "shop"', bridge.createEntry('laptop', passphrase,
  JSON.stringify({ entry_name: 'shop', username: 'ada', password: 'pw-shop', notes: '' })));
show('phone: editEntry "mail"', bridge.editEntry('phone', passphrase,
  JSON.stringify({ entry_name: 'mail', username: 'ada@example.org', password: 'from-the-phone', notes: 'changed on the phone' })));

console.log('\n== The phone pushes its copy, the laptop merges it');
remote = { salt: bridge.fetchSalt('phone'), content: bridge.fetchEncrypted('phone') };
let merge = reply(bridge.mergeDb('laptop', passphrase, passphrase, remote.salt, remote.content));
show('laptop: mergeDb(remote)', merge);
if (merge.push_pending) {
  remote = { salt: bridge.fetchSalt('laptop'), content: bridge.fetchEncrypted('laptop') };
  show('laptop pushes its merged copy', 'ok');
}
merge = reply(bridge.mergeDb('phone', passphrase, passphrase, remote.salt, remote.content));
show('phone: mergeDb(remote)', merge);
show('laptop entries', reply(bridge.fetchEntries('laptop', passphrase)).data);
show('phone entries', reply(bridge.fetchEntries('phone', passphrase)).data);
show('"mail" on the laptop', reply(bridge.fetchEntry('laptop', passphrase, 'mail')).data.properties);
show('mergeDb with a wrong remote passphrase', bridge.mergeDb('laptop', passphrase, 'wrong', remote.salt, remote.content));

console.log('\n== Sealed data and failures');
show('writeData("notes", ...)', bridge.writeData('notes', passphrase, 'any text at all'));
show('readData("notes", right passphrase)', bridge.readData('notes', passphrase));
show('readData("notes", wrong passphrase)', JSON.stringify(bridge.readData('notes', 'wrong')));
for (const call of [() => bridge.fetchEntries('laptop'), () => bridge.databaseExists('../etc'),
  () => bridge.createDbFromRemote('x', 'not base64!', remote.content)]) {
  try {
    call();
  } catch (error) {
    show(`${error.constructor.name}`, error.message);
  }
}

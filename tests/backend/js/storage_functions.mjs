// Storage and server functions through the hosted service's JavaScript client: uploads without
// overwrite, downloads, signed links, listing and removal under the buckets' rules, the public updates
// bucket, and send-notification, whose deliveries each recipient follows through the realtime feed.
// Run with `node --experimental-websocket --test`; the backend comes from the ready file in SEFTA_TEST_BACKEND.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { client, serviceClient, unique } from './support.mjs';

const service = serviceClient();
const clients = [];
const suffix = unique('js');
const school = `jsA_${suffix}`;
const otherSchool = `jsB_${suffix}`;
const pdf = new TextEncoder().encode('%PDF-1.4\n' + 'x'.repeat(500) + '\n%%EOF\n');
const templates = 'school-pdf-templates-v1';

async function makeUser(label, profile) {
  const email = `${label}.${suffix}@test.sefta.local`.toLowerCase();
  const password = 'pass-123456';
  const { data, error } = await service.auth.admin.createUser({ email, password, email_confirm: true });
  assert.equal(error, null, `creating ${label}: ${error?.message}`);
  const uid = data.user.id;
  const w = await service.from('sefta_documents')
    .upsert({ path: `users/${uid}`, collection_path: 'users', document_id: uid, data: { ...profile, uid } }, { onConflict: 'path' });
  assert.equal(w.error, null, w.error?.message);
  const c = client();
  clients.push(c);
  const s = await c.auth.signInWithPassword({ email, password });
  assert.equal(s.error, null, s.error?.message);
  await c.realtime.setAuth();
  return { uid, client: c };
}

// Follows the user's own push deliveries the way a signed-in desktop client does.
function followDeliveries(c) {
  const events = [];
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('not subscribed')), 10000);
    const channel = c.channel(`sefta:${Date.now()}${Math.floor(Math.random() * 1000)}:push_deliveries`)
      .on('postgres_changes', { event: '*', schema: 'public', table: 'sefta_documents', filter: 'collection_path=eq.push_deliveries' },
          (payload) => events.push(payload))
      .subscribe((status) => {
        if (status === 'SUBSCRIBED') {
          clearTimeout(timer);
          resolve({ channel, events });
        }
      });
  });
}

async function waitFor(events, predicate, what, timeoutMs = 5000) {
  const start = Date.now();
  for (;;) {
    const found = events.find(predicate);
    if (found) return found;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

let admin, manager, teacher, student, outsider;
const anon = client();

before(async () => {
  admin = await makeUser('js.admin', { role: 'superAdmin' });
  manager = await makeUser('js.manager', { role: 'manager', schoolId: school, schoolIds: [school] });
  teacher = await makeUser('js.teacher', { role: 'teacher', schoolId: school, schoolIds: [school] });
  student = await makeUser('js.student', { role: 'student', schoolId: school });
  outsider = await makeUser('js.outsider', { role: 'manager', schoolId: otherSchool, schoolIds: [otherSchool] });
});

after(async () => {
  for (const c of clients) await c.removeAllChannels();
});

test('templates: upload without overwrite, download, sign, list and remove as the rules allow', async () => {
  const path = `${school}/report/${Date.now() * 1000}_1a2b.pdf`;
  const bucket = admin.client.storage.from(templates);
  const up = await bucket.upload(path, pdf, { contentType: 'application/pdf', cacheControl: '3600', upsert: false });
  assert.equal(up.error, null, up.error?.message);
  assert.equal(up.data.path, path);
  assert.equal(up.data.fullPath, `${templates}/${path}`);
  assert.ok(up.data.id);

  const again = await bucket.upload(path, pdf, { contentType: 'application/pdf', upsert: false });
  assert.equal(again.error?.message, 'The resource already exists');

  const down = await manager.client.storage.from(templates).download(path);
  assert.equal(down.error, null, down.error?.message);
  assert.deepEqual(new Uint8Array(await down.data.arrayBuffer()), pdf);
  assert.equal((await manager.client.storage.from(templates).exists(path)).data, true);

  assert.ok((await student.client.storage.from(templates).download(path)).error);
  assert.ok((await outsider.client.storage.from(templates).download(path)).error);
  assert.ok((await anon.storage.from(templates).download(path)).error);

  const signed = await manager.client.storage.from(templates).createSignedUrl(path, 120);
  assert.equal(signed.error, null, signed.error?.message);
  const res = await fetch(signed.data.signedUrl);
  assert.equal(res.status, 200);
  assert.deepEqual(new Uint8Array(await res.arrayBuffer()), pdf);
  assert.ok((await outsider.client.storage.from(templates).createSignedUrl(path, 120)).error);

  const listed = await manager.client.storage.from(templates).list(`${school}/report`);
  assert.equal(listed.error, null, listed.error?.message);
  assert.deepEqual(listed.data.map((f) => f.name), [path.split('/').pop()]);
  assert.equal(listed.data[0].metadata.mimetype, 'application/pdf');
  assert.deepEqual((await outsider.client.storage.from(templates).list(`${school}/report`)).data, []);

  const teacherUp = await teacher.client.storage.from(templates)
    .upload(`${school}/report/1_f.pdf`, pdf, { contentType: 'application/pdf' });
  assert.equal(teacherUp.error?.message, 'new row violates row-level security policy');

  assert.deepEqual((await manager.client.storage.from(templates).remove([path])).data, []);
  const removed = await bucket.remove([path]);
  assert.equal(removed.error, null, removed.error?.message);
  assert.deepEqual(removed.data.map((o) => o.name), [path]);
  assert.ok((await bucket.download(path)).error);
});

test('updates bucket: the administrator replaces an installer, everybody reads its public address', async () => {
  const name = `windows/Sefta_Setup_${suffix}.exe`;
  // A Blob goes as a multipart form: its own type is the object's type.
  const type = 'application/vnd.microsoft.portable-executable';
  const bucket = admin.client.storage.from('sefta-updates');
  assert.equal((await bucket.upload(name, new Blob(['MZ-one'], { type }), { contentType: type, upsert: true })).error, null);
  assert.equal((await bucket.upload(name, new Blob(['MZ-two'], { type }), { contentType: type, upsert: true })).error, null);
  const { data } = anon.storage.from('sefta-updates').getPublicUrl(name);
  const res = await fetch(data.publicUrl);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), type);
  assert.equal(await res.text(), 'MZ-two');
  assert.ok((await manager.client.storage.from('sefta-updates').upload(name, new Blob(['evil']), { upsert: true })).error);
});

test('bucket administration is for the administrator', async () => {
  const id = `js-bucket-${Date.now()}`;
  assert.ok((await manager.client.storage.createBucket(id, { public: false })).error);
  const made = await admin.client.storage.createBucket(id, { public: false, fileSizeLimit: '1MB' });
  assert.equal(made.error, null, made.error?.message);
  const got = await admin.client.storage.getBucket(id);
  assert.equal(got.data.file_size_limit, 1024 * 1024);
  assert.equal((await admin.client.storage.deleteBucket(id)).error, null);
});

// The byte stores of the school-file and media services on a hosted project: the service key only (the Edge
// Functions); every account of every role, the administrator's included, and the anonymous key find nothing there,
// store nothing and read nothing.
test('the file services\' buckets are the service key\'s only', async () => {
  for (const bucket of ['sefta-school-files', 'sefta-media']) {
    const name = `${'0'.repeat(24)}${Date.now().toString(16).slice(-8)}`;
    const stored = await service.storage.from(bucket).upload(name, pdf, { contentType: 'application/octet-stream', upsert: false });
    assert.equal(stored.error, null, `${bucket}: the service key stores: ${stored.error?.message}`);
    for (const [who, c] of [['admin', admin.client], ['manager', manager.client], ['teacher', teacher.client],
                            ['student', student.client], ['anonymous', anon]]) {
      const listed = await c.storage.from(bucket).list('', { limit: 100 });
      assert.ok(listed.error || listed.data.length === 0, `${bucket}: ${who} lists`);
      assert.ok((await c.storage.from(bucket).download(name)).error, `${bucket}: ${who} reads`);
      assert.ok((await c.storage.from(bucket).upload(`${name.slice(0, -1)}f`, pdf, { upsert: false })).error, `${bucket}: ${who} stores`);
      await c.storage.from(bucket).remove([name]);
      assert.equal((await service.storage.from(bucket).download(name)).error, null, `${bucket}: still there after ${who}'s remove`);
    }
    assert.equal((await service.storage.from(bucket).remove([name])).error, null, `${bucket}: the service key removes`);
  }
});

test('send-notification: accepted, fanned out and followed live by each recipient only', async () => {
  const studentFeed = await followDeliveries(student.client);
  const outsiderFeed = await followDeliveries(outsider.client);
  const eventId = `monitorNotice_${suffix}`;
  const ok = await manager.client.functions.invoke('send-notification', {
    body: { external_ids: [student.uid, teacher.uid], title: 'إشعار', message: 'نص الإشعار', data: { type: 'monitorNotice', eventId } },
  });
  assert.equal(ok.error, null, ok.error?.message);
  assert.equal(ok.data.recipients, 2);
  assert.ok(ok.data.id);

  const live = await waitFor(studentFeed.events, (e) => e.eventType === 'INSERT' && e.new.data.outboxId === ok.data.id, 'the delivery');
  assert.equal(live.new.data.recipientUid, student.uid);
  assert.equal(live.new.data.title, 'إشعار');
  assert.deepEqual(live.new.data.data, { type: 'monitorNotice', eventId });

  const mine = await student.client.from('sefta_documents').select('data')
    .eq('collection_path', 'push_deliveries').eq('data->>outboxId', ok.data.id);
  assert.equal(mine.error, null, mine.error?.message);
  assert.equal(mine.data.length, 1);
  const none = await manager.client.from('sefta_documents').select('data')
    .eq('collection_path', 'push_deliveries').eq('data->>outboxId', ok.data.id);
  assert.deepEqual(none.data, []);

  const refused = await manager.client.functions.invoke('send-notification', {
    body: { external_id: outsider.uid, title: 't', message: 'm', data: { type: 'x' } },
  });
  assert.equal(refused.error?.context?.status, 403);
  const broadcast = await manager.client.functions.invoke('send-notification', {
    body: { broadcast: true, title: 't', message: 'm', data: { type: 'x' } },
  });
  assert.equal(broadcast.error?.context?.status, 403);
  const anonymous = await anon.functions.invoke('send-notification', {
    body: { external_id: student.uid, title: 't', message: 'm', data: { type: 'x' } },
  });
  assert.equal(anonymous.error?.context?.status, 401);

  // Nothing of it reached the other school's manager.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(outsiderFeed.events.filter((e) => e.new?.data?.outboxId === ok.data.id).length, 0);
});

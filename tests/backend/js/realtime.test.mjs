// The realtime feed as the hosted service's JavaScript client uses it: channel().on('postgres_changes')
// sees inserts, updates and deletes written by another client and by a procedure, and nothing of rows
// its user may not read. Needs `node --experimental-websocket` on Node.js 20 (tests/backend/js/CMakeLists.txt).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { backend, client as makeClient, sql } from './support.mjs';

const suffix = `${Date.now()}_${process.pid}`;
const collection = `rt_js_${suffix}`;
const procName = `sefta_rt_js_proc_${suffix}`;   // the REST service serves procedures named sefta_…
const clients = [];

function client(key) {
  const c = makeClient(key);
  clients.push(c);
  return c;
}

const service = client(backend.serviceKey);

async function signedInUser(name) {
  const email = `${name}.${suffix}@test.sefta.local`;
  const password = 'pass-123456';
  const { data: created, error } = await service.auth.admin.createUser({ email, password, email_confirm: true });
  assert.equal(error, null, `creating ${name}: ${error?.message}`);
  const uid = created.user.id;
  const profile = await service.from('sefta_documents')
    .upsert({ path: `users/${uid}`, collection_path: 'users', document_id: uid, data: { uid, role: 'teacher' } });
  assert.equal(profile.error, null, profile.error?.message);
  const c = client(backend.anonKey);
  const signIn = await c.auth.signInWithPassword({ email, password });
  assert.equal(signIn.error, null, signIn.error?.message);
  // The realtime client takes the session's token before the first join.
  await c.realtime.setAuth();
  return { uid, client: c };
}

// Follows the collection like the application's live streams do; resolves once subscribed.
function follow(c, name) {
  const events = [];
  const statuses = [];
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name}: not subscribed, statuses ${statuses}`)), 10000);
    const channel = c.channel(`sefta:${Date.now()}${Math.floor(Math.random() * 1000)}:${collection}`)
      .on('postgres_changes', { event: '*', schema: 'public', table: 'sefta_documents', filter: `collection_path=eq.${collection}` },
          (payload) => events.push(payload))
      .subscribe((status) => {
        statuses.push(status);
        if (status === 'SUBSCRIBED') {
          clearTimeout(timer);
          resolve({ channel, events, statuses });
        }
      });
  });
}

async function waitFor(events, predicate, what, timeoutMs = 5000) {
  const start = Date.now();
  for (;;) {
    const found = events.find(predicate);
    if (found) return found;
    if (Date.now() - start > timeoutMs) {
      throw new Error(`timed out waiting for ${what}; got ${JSON.stringify(events.map((e) => [e.eventType, e.new?.path ?? e.old?.path]))}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

const isEvent = (type, path) => (e) => e.eventType === type && (type === 'DELETE' ? e.old.path : e.new.path) === path;

let alice;
let bob;
let aliceFeed;
let bobFeed;

before(async () => {
  sql(`CREATE POLICY ${collection}_owner ON public.sefta_documents FOR SELECT TO authenticated
         USING (collection_path = '${collection}' AND data->>'owner' = auth.uid()::text)`);
  sql(`CREATE FUNCTION public.${procName}(p_id text, p_owner text) RETURNS void LANGUAGE plpgsql AS $$
       BEGIN
         INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
           VALUES ('${collection}/' || p_id, '${collection}', p_id, jsonb_build_object('owner', p_owner, 'step', 1));
         UPDATE public.sefta_documents SET data = data || '{"step": 2}' WHERE path = '${collection}/' || p_id;
         DELETE FROM public.sefta_documents WHERE path = '${collection}/' || p_id;
       END $$;
       REVOKE ALL ON FUNCTION public.${procName}(text, text) FROM PUBLIC;
       GRANT EXECUTE ON FUNCTION public.${procName}(text, text) TO service_role;`);
  alice = await signedInUser('alice');
  bob = await signedInUser('bob');
  aliceFeed = await follow(alice.client, 'alice');
  bobFeed = await follow(bob.client, 'bob');
});

after(async () => {
  for (const c of clients) await c.removeAllChannels();
  sql(`DROP POLICY IF EXISTS ${collection}_owner ON public.sefta_documents;
       DROP FUNCTION IF EXISTS public.${procName}(text, text);`);
});

test('join reports the subscription with the server binding', () => {
  assert.deepEqual(aliceFeed.statuses, ['SUBSCRIBED']);
  assert.equal(aliceFeed.channel.bindings.postgres_changes.length, 1);
  assert.ok(aliceFeed.channel.bindings.postgres_changes[0].id !== undefined);
});

test('inserts, updates and deletes written by another client arrive with new and old rows', async () => {
  const path = `${collection}/doc1`;
  const ins = await service.from('sefta_documents')
    .insert({ path, collection_path: collection, document_id: 'doc1', data: { owner: alice.uid, name: 'الصف الأول' } });
  assert.equal(ins.error, null, ins.error?.message);
  const inserted = await waitFor(aliceFeed.events, isEvent('INSERT', path), 'the insert');
  assert.equal(inserted.schema, 'public');
  assert.equal(inserted.table, 'sefta_documents');
  assert.deepEqual(inserted.new.data, { owner: alice.uid, name: 'الصف الأول' });
  assert.equal(inserted.new.collection_path, collection);
  assert.equal(inserted.new.document_id, 'doc1');
  assert.match(inserted.commit_timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);

  // The row as the REST service renders it is the row the feed carries.
  const read = await service.from('sefta_documents').select('*').eq('path', path).single();
  assert.equal(read.error, null, read.error?.message);
  assert.equal(inserted.new.created_at, read.data.created_at);

  const upd = await service.from('sefta_documents').update({ data: { owner: alice.uid, name: 'الصف الثاني' } }).eq('path', path);
  assert.equal(upd.error, null, upd.error?.message);
  const updated = await waitFor(aliceFeed.events, isEvent('UPDATE', path), 'the update');
  assert.equal(updated.new.data.name, 'الصف الثاني');
  assert.equal(updated.old.path, path);

  const del = await service.from('sefta_documents').delete().eq('path', path);
  assert.equal(del.error, null, del.error?.message);
  const deleted = await waitFor(aliceFeed.events, isEvent('DELETE', path), 'the delete');
  assert.deepEqual(deleted.new, {});
  assert.equal(deleted.old.path, path);
  assert.equal(deleted.old.data, undefined);
});

test('changes made inside a procedure arrive', async () => {
  const path = `${collection}/by_proc`;
  const { error } = await service.rpc(procName, { p_id: 'by_proc', p_owner: alice.uid });
  assert.equal(error, null, error?.message);
  // The row was inserted, updated and deleted in one transaction: when its insert and update are
  // handled the row is already gone (nothing to show), and the delete still arrives.
  await waitFor(aliceFeed.events, isEvent('DELETE', path), 'the procedure\'s delete');

  sql(`CREATE OR REPLACE FUNCTION public.${procName}_keep(p_id text, p_owner text) RETURNS void LANGUAGE plpgsql AS $$
       BEGIN
         INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
           VALUES ('${collection}/' || p_id, '${collection}', p_id, jsonb_build_object('owner', p_owner, 'step', 1));
       END $$;
       REVOKE ALL ON FUNCTION public.${procName}_keep(text, text) FROM PUBLIC;`);
  try {
    sql(`SELECT public.${procName}_keep('kept', '${alice.uid}')`);
    const kept = await waitFor(aliceFeed.events, isEvent('INSERT', `${collection}/kept`), 'the procedure\'s insert');
    assert.equal(kept.new.data.step, 1);
  } finally {
    sql(`DROP FUNCTION IF EXISTS public.${procName}_keep(text, text)`);
  }
});

test('a subscriber sees nothing of rows it may not read', async () => {
  const bobsPath = `${collection}/bobs`;
  const alicesPath = `${collection}/alices_after`;
  const w1 = await service.from('sefta_documents')
    .insert({ path: bobsPath, collection_path: collection, document_id: 'bobs', data: { owner: bob.uid, secret: 'bob only' } });
  assert.equal(w1.error, null, w1.error?.message);
  await waitFor(bobFeed.events, isEvent('INSERT', bobsPath), 'bob\'s insert');
  const w2 = await service.from('sefta_documents').update({ data: { owner: bob.uid, secret: 'still bob only' } }).eq('path', bobsPath);
  assert.equal(w2.error, null);
  const w3 = await service.from('sefta_documents').delete().eq('path', bobsPath);
  assert.equal(w3.error, null);
  const w4 = await service.from('sefta_documents')
    .insert({ path: alicesPath, collection_path: collection, document_id: 'alices_after', data: { owner: alice.uid } });
  assert.equal(w4.error, null);
  await waitFor(bobFeed.events, isEvent('DELETE', bobsPath), 'bob\'s delete');
  // Changes arrive in commit order: once alice has her later row, nothing of bob's is still coming.
  await waitFor(aliceFeed.events, isEvent('INSERT', alicesPath), 'alice\'s later insert');
  const leaked = aliceFeed.events.filter((e) => (e.new?.path ?? e.old?.path) === bobsPath);
  assert.deepEqual(leaked, []);
  assert.equal(JSON.stringify(aliceFeed.events).includes('bob only'), false);
  assert.equal(bobFeed.events.some((e) => e.new?.path === alicesPath), false);
});

// The local backend as the official JavaScript client sees it: sign-up, sign-in, refresh, queries
// with filters, order, range and count, upsert with onConflict, delete, procedures and error codes.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { backend, client, serviceClient, unique, sql, row } from './support.mjs';

const collection = unique('js_compat');

// A user made by the service role through the admin API, then signed in as a client would.
async function signedInUser(prefix) {
  const email = `${unique(prefix)}@test.sefta.local`;
  const made = await service.auth.admin.createUser({ email, password: 'secret-123', email_confirm: true });
  assert.equal(made.error, null);
  const c = client();
  const signedIn = await c.auth.signInWithPassword({ email, password: 'secret-123' });
  assert.equal(signedIn.error, null);
  return { c, user: signedIn.data.user };
}
const service = serviceClient();

before(async () => {
  sql(`CREATE OR REPLACE FUNCTION public.sefta_js_compat_sum_v1(p_a integer, p_b integer DEFAULT 0)
         RETURNS jsonb LANGUAGE sql AS $$ SELECT jsonb_build_object('sum', p_a + p_b, 'who', auth.uid()) $$;
       REVOKE ALL ON FUNCTION public.sefta_js_compat_sum_v1(integer, integer) FROM PUBLIC, anon;
       GRANT EXECUTE ON FUNCTION public.sefta_js_compat_sum_v1(integer, integer) TO authenticated;`);
  const rows = [];
  for (let i = 0; i < 30; i++) {
    rows.push(row(collection, `d${String(i).padStart(2, '0')}`, {
      n: i, grade: i % 3 === 0 ? null : `g${i % 3}`, name: `طالب ${i}`, tags: i % 2 ? ['odd'] : ['even'],
    }));
  }
  const { error } = await service.from('sefta_documents').insert(rows);
  assert.equal(error, null);
});

test('sign-up gives a session, sign-in and refresh work, bad credentials are refused', async () => {
  const email = `${unique('js')}@test.sefta.local`.toLowerCase();
  const anon = client();
  const up = await anon.auth.signUp({ email, password: 'secret-123', options: { data: { full_name: 'اسم كامل' } } });
  assert.equal(up.error, null);
  assert.ok(up.data.session?.access_token);
  assert.equal(up.data.user.user_metadata.full_name, 'اسم كامل');

  const again = await client().auth.signUp({ email, password: 'secret-123' });
  assert.match(again.error?.message ?? '', /already registered/i);

  const short = await client().auth.signUp({ email: `${unique('js')}@test.sefta.local`, password: '123' });
  assert.match(short.error?.message ?? '', /at least 6 characters/i);

  const c = client();
  const wrong = await c.auth.signInWithPassword({ email, password: 'not-the-password' });
  assert.equal(wrong.error?.message, 'Invalid login credentials');
  assert.equal(wrong.error?.status, 400);

  const ok = await c.auth.signInWithPassword({ email: email.toUpperCase(), password: 'secret-123' });
  assert.equal(ok.error, null);
  assert.equal(ok.data.user.email, email);
  const first = ok.data.session;
  const refreshed = await c.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, first.refresh_token);
  const user = await c.auth.getUser();
  assert.equal(user.data.user.id, ok.data.user.id);

  const out = await c.auth.signOut();
  assert.equal(out.error, null);
});

test('select with filters, order, range and exact count', async () => {
  const q = await service.from('sefta_documents')
    .select('document_id, data', { count: 'exact' })
    .eq('collection_path', collection)
    .order('document_id', { ascending: false })
    .range(0, 4);
  assert.equal(q.error, null);
  assert.equal(q.count, 30);
  assert.deepEqual(q.data.map((r) => r.document_id), ['d29', 'd28', 'd27', 'd26', 'd25']);

  const contains = await service.from('sefta_documents').select('document_id')
    .eq('collection_path', collection).contains('data', { tags: ['odd'] });
  assert.equal(contains.data.length, 15);

  const orTree = await service.from('sefta_documents').select('document_id')
    .eq('collection_path', collection)
    .or('and(or(data->>grade.is.null,data->>grade.eq.g1),or(data->n.lt.7))')
    .order('document_id');
  assert.equal(orTree.error, null);
  assert.deepEqual(orTree.data.map((r) => r.document_id), ['d00', 'd01', 'd03', 'd04', 'd06']);

  const jsonOrder = await service.from('sefta_documents').select('document_id')
    .eq('collection_path', collection).in('document_id', ['d01', 'd02', 'd03'])
    .order('data->grade', { ascending: true, nullsFirst: true });
  assert.deepEqual(jsonOrder.data.map((r) => r.document_id), ['d03', 'd01', 'd02']);

  const none = await service.from('sefta_documents').select('document_id').in('collection_path', []);
  assert.equal(none.error, null);
  assert.deepEqual(none.data, []);

  const head = await service.from('sefta_documents').select('*', { count: 'exact', head: true }).eq('collection_path', collection);
  assert.equal(head.count, 30);
  assert.equal(head.data, null);
});

test('upsert on path keeps created_at; plain insert of an existing path is 23505', async () => {
  const path = `${collection}/d05`;
  const before = await service.from('sefta_documents').select('created_at').eq('path', path).single();
  const up = await service.from('sefta_documents')
    .upsert(row(collection, 'd05', { n: 500 }), { onConflict: 'path' }).select();
  assert.equal(up.error, null);
  assert.equal(up.data[0].data.n, 500);
  assert.equal(up.data[0].created_at, before.data.created_at);

  const dup = await service.from('sefta_documents').insert(row(collection, 'd05', { n: 1 }));
  assert.equal(dup.error?.code, '23505');
  assert.equal(dup.status, 409);
});

test('delete with filters returns what it removed', async () => {
  const del = await service.from('sefta_documents').delete().eq('path', `${collection}/d29`).select('document_id');
  assert.equal(del.error, null);
  assert.deepEqual(del.data, [{ document_id: 'd29' }]);
  const gone = await service.from('sefta_documents').select('document_id').eq('path', `${collection}/d29`);
  assert.deepEqual(gone.data, []);
});

test('procedures run as the caller; unknown ones and anonymous callers are refused', async () => {
  const { c, user } = await signedInUser('rpc');
  const r = await c.rpc('sefta_js_compat_sum_v1', { p_a: 2, p_b: 40 });
  assert.equal(r.error, null);
  assert.deepEqual(r.data, { sum: 42, who: user.id });

  const anon = await client().rpc('sefta_js_compat_sum_v1', { p_a: 1 });
  assert.equal(anon.error?.code, '42501');
  assert.equal(anon.status, 401);

  const missing = await c.rpc('sefta_no_such_procedure_v1', {});
  assert.equal(missing.status, 404);
  const outside = await c.rpc('pg_sleep', { seconds: 1 });
  assert.equal(outside.status, 404);
});

test('row-level security: a signed-in user without rights sees nothing, anon is refused', async () => {
  const { c } = await signedInUser('rls');
  const seen = await c.from('sefta_documents').select('path').eq('collection_path', collection);
  assert.equal(seen.error, null);
  assert.deepEqual(seen.data, []);
  const write = await c.from('sefta_documents').insert(row(collection, 'intruder', {}));
  assert.equal(write.error?.code, '42501');

  const anon = await client().from('sefta_documents').select('path').eq('collection_path', collection);
  assert.equal(anon.error?.code, '42501');
  assert.equal(anon.status, 401);
});

test('a malformed token is refused with PGRST301', async () => {
  const res = await fetch(`${backend.endpoint}/rest/v1/sefta_documents?select=path&limit=1`, {
    headers: { apikey: backend.anonKey, Authorization: 'Bearer not.a.token' },
  });
  assert.equal(res.status, 401);
  assert.equal((await res.json()).code, 'PGRST301');
});

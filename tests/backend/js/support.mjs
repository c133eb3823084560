// Shared set-up for the compatibility tests: the running test backend and clients for it.
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createClient } from '@supabase/supabase-js';

export const backend = JSON.parse(readFileSync(process.env.SEFTA_TEST_BACKEND, 'utf8'));

export function client(key = backend.anonKey) {
  return createClient(backend.endpoint, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
}

export const serviceClient = () => client(backend.serviceKey);

let counter = 0;
export const unique = (prefix) => `${prefix}_${Date.now()}_${process.pid}_${counter++}`;

// Runs SQL as the database's owner (fixtures only: test procedures and rules): the superuser of the test backend's
// own cluster, or, on a database laid out as a hosted project's (SEFTA_TEST_DATABASE_URL), its postgres role,
// which is no superuser there.
export function sql(text) {
  const url = process.env.SEFTA_TEST_DATABASE_URL;
  const where = url ? {} : { PGHOST: backend.pgSocketDir, PGPORT: '5432', PGUSER: 'postgres', PGDATABASE: 'sefta' };
  return execFileSync('psql', [...(url ? [url] : []), '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-At', '-c', text], {
    env: { ...process.env, ...where, PGOPTIONS: '-c client_min_messages=warning' },
    encoding: 'utf8',
  });
}

export const row = (collection, id, data) => ({ path: `${collection}/${id}`, collection_path: collection, document_id: id, data });

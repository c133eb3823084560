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

// Runs SQL as the database superuser (fixtures only: test procedures and rules).
export function sql(text) {
  return execFileSync('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-At', '-c', text], {
    env: { ...process.env, PGHOST: backend.pgSocketDir, PGPORT: '5432', PGUSER: 'postgres', PGDATABASE: 'sefta',
           PGOPTIONS: '-c client_min_messages=warning' },
    encoding: 'utf8',
  });
}

export const row = (collection, id, data) => ({ path: `${collection}/${id}`, collection_path: collection, document_id: id, data });

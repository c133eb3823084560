// Carries the calls of the school-file service (the Edge Functions `upload`, `file` and `sign`) and of the media
// service (`media`) on a hosted project. Every call is answered by the database procedure public.sefta_file_call_v1
// (backend/sql/definitions/32_files/file_calls.sql), asked through the project's REST service as the caller; this
// file only moves bytes between the caller and a private bucket as the answer says (store the body under the key
// it hands out, serve the bytes under a key, remove them) and judges nothing. The local server carries the same
// calls to the same procedure with its own byte store.
//
// Addresses. School files: the program resolves "/upload", "/file" and "/sign" at the root of its school-files
// address, https://<ref>.functions.supabase.co, where each path is the function of that name; a signed link is
// <functions address>/file/download?token=…. Media: the program's media address is <functions address>/media
// ("/upload", "/delete"), and a photo's public address <functions address>/media/object/<key>. Under
// https://<ref>.supabase.co/functions/v1/<name> the paths are the same after that prefix.
//
// Environment: SUPABASE_URL, SUPABASE_ANON_KEY and SUPABASE_SERVICE_ROLE_KEY (set by the hosted platform for every
// function; the service key reaches the buckets only, never the procedure); SEFTA_FUNCTIONS_URL, the functions'
// public address (default <SUPABASE_URL>/functions/v1); SEFTA_FUNCTION_PORT to listen on a port of one's own (the
// project's tests).

import { type Environment, serveHandler } from "./sql_function.ts";

export type FileService = "files" | "media";

const buckets: Record<FileService, string> = { files: "sefta-school-files", media: "sefta-media" };

// What a call answers when the procedure cannot be asked at all; every other answer is the procedure's.
const unavailableBody = JSON.stringify({ ok: false, error: "الخدمة غير متاحة الآن، أعد المحاولة بعد قليل" });
// The largest link request read (its body is {"key": …}).
const maxPostBytes = 64 * 1024;

interface Answer {
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  store?: { blobKey: string; maxBytes: number; failed: Answer };
  serve?: { blobKey: string; missing: Answer };
  remove?: string;
}

function json(answer: Answer): Response {
  return new Response(JSON.stringify(answer.body ?? null), {
    status: typeof answer.status === "number" ? answer.status : 500,
    headers: { "Content-Type": "application/json" },
  });
}

function unavailable(): Response {
  return new Response(unavailableBody, { status: 503, headers: { "Content-Type": "application/json" } });
}

// The path inside the service: after /functions/v1 when present; the link route of `file` is "/download"; the
// media function's own name goes.
export function servicePath(service: FileService, pathname: string): string {
  let path = pathname.replace(/^\/functions\/v1(?=\/)/, "");
  if (service === "media") return path.replace(/^\/media(?=\/|$)/, "") || "/";
  if (path === "/file/download") path = "/download";
  return path;
}

// Reads at most `limit` bytes of a body; null when it holds more.
async function readAtMost(req: Request, limit: number): Promise<Uint8Array<ArrayBuffer> | null> {
  if (!req.body) return new Uint8Array(0);
  const reader = req.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel();
      return null;
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return bytes;
}

// A text of the request as the database can hold it: a NUL (which no database text holds) becomes U+0001, a
// control character like any other, so the procedure refuses it as it refuses those.
const held = (text: string) => text.replaceAll("\u0000", "\u0001");

function hex(bytes: Uint8Array): string {
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export async function handleFileCall(service: FileService, req: Request, env: Environment = Deno.env): Promise<Response> {
  const base = (env.get("SUPABASE_URL") ?? "").replace(/\/+$/, "");
  const anonKey = env.get("SUPABASE_ANON_KEY") ?? "";
  const serviceKey = env.get("SUPABASE_SERVICE_ROLE_KEY") ?? "";
  const functionsUrl = (env.get("SEFTA_FUNCTIONS_URL") ?? `${base}/functions/v1`).replace(/\/+$/, "");
  const url = new URL(req.url);
  const query: Record<string, string> = {};
  for (const [name, value] of url.searchParams) if (!(held(name) in query)) query[held(name)] = held(value);
  const announced = req.headers.get("content-length");
  const request: Record<string, unknown> = {
    method: held(req.method),
    path: held(servicePath(service, url.pathname)),
    query,
    base: service === "files" ? `${functionsUrl}/file` : `${functionsUrl}/media`,
    size: announced !== null && /^[0-9]+$/.test(announced) ? Number(announced) : null,
  };
  const authorization = req.headers.get("authorization");

  // One step of the call, as the caller; when the REST service refuses the caller's token itself (expired, forged,
  // foreign), asked again anonymously with the token named refused, so the procedure gives its own refusal.
  const ask = async (step: "begin" | "stored"): Promise<Answer> => {
    const call = (withToken: boolean) =>
      fetch(`${base}/rest/v1/rpc/sefta_file_call_v1`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          Accept: "application/json",
          apikey: anonKey,
          Authorization: withToken && authorization ? authorization : `Bearer ${anonKey}`,
        },
        body: JSON.stringify({ p_service: service, p_step: step, p_request: withToken ? request : { ...request, tokenRefused: true } }),
      });
    let reply = await call(true);
    if ((reply.status === 401 || reply.status === 403) && authorization) {
      await reply.body?.cancel();
      reply = await call(false);
    }
    if (!reply.ok) {
      await reply.body?.cancel();
      throw new Error(`the procedure answered ${reply.status}`);
    }
    return await reply.json() as Answer;
  };
  const object = (key: string) => `${base}/storage/v1/object/${buckets[service]}/${key}`;
  const storeHeaders = { apikey: serviceKey, Authorization: `Bearer ${serviceKey}` };

  try {
    if (req.method === "POST") {
      const bytes = await readAtMost(req, maxPostBytes);
      request.body = bytes === null ? "" : held(new TextDecoder().decode(bytes));
    }
    let answer = await ask("begin");
    if (answer.store) {
      const { blobKey, maxBytes, failed } = answer.store;
      const bytes = await readAtMost(req, maxBytes);
      if (bytes === null) {
        // More than the service takes: nothing is stored, and the procedure says so.
        request.size = maxBytes + 1;
        return json(await ask("stored"));
      }
      const put = await fetch(object(blobKey), {
        method: "POST",
        headers: { ...storeHeaders, "Content-Type": "application/octet-stream", "x-upsert": "false" },
        body: bytes,
      });
      await put.body?.cancel();
      if (!put.ok) {
        console.error(`${service}: storing failed: ${put.status}`);
        return json(failed);
      }
      request.size = bytes.length;
      request.head = hex(bytes.subarray(0, 16));
      request.blobKey = blobKey;
      try {
        answer = await ask("stored");
      } finally {
        if (answer.status !== 200 || answer.store) {
          const gone = await fetch(object(blobKey), { method: "DELETE", headers: storeHeaders });
          await gone.body?.cancel();
        }
      }
      return json(answer);
    }
    if (answer.serve) {
      const got = await fetch(`${base}/storage/v1/object/authenticated/${buckets[service]}/${answer.serve.blobKey}`, {
        headers: storeHeaders,
      });
      if (got.status === 400 || got.status === 404) {
        await got.body?.cancel();
        return json(answer.serve.missing);
      }
      if (!got.ok) {
        await got.body?.cancel();
        console.error(`${service}: reading failed: ${got.status}`);
        return unavailable();
      }
      const headers = new Headers(answer.headers ?? {});
      if (req.method === "HEAD") {
        const length = got.headers.get("content-length");
        if (length) headers.set("Content-Length", length);
        await got.body?.cancel();
        return new Response(null, { status: answer.status ?? 200, headers });
      }
      return new Response(got.body, { status: answer.status ?? 200, headers });
    }
    if (typeof answer.remove === "string") {
      const gone = await fetch(object(answer.remove), { method: "DELETE", headers: storeHeaders });
      await gone.body?.cancel();
      if (!gone.ok && gone.status !== 400 && gone.status !== 404) console.error(`${service}: removing failed: ${gone.status}`);
    }
    return json(answer);
  } catch (e) {
    console.error(`${service} call failed: ${e instanceof Error ? e.message : e}`);
    return unavailable();
  }
}

export function serveFileService(service: FileService): void {
  serveHandler((req: Request) => handleFileCall(service, req));
}

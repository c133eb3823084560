// The school-file service and the media service as a hosted project runs them: the Edge Functions upload, file,
// sign and media (backend/functions) under Deno, asking the test backend's REST service and keeping the bytes in
// its storage buckets (standing in for the hosted services). The same calls go to them and to the local server's
// own services: every refusal must be the same answer, status and body; uploads, reads, links and deletes are done
// as real users of each role at both, with the same statuses and headers, and the bytes land in the private
// buckets (and leave them again) only as the answers say. Run by CTest with the backend fixture:
//   deno test --allow-net --allow-env --allow-read --allow-run file_services.test.ts

// JSON with the members of every object in name order, so that answers compare by content.
function canonical(value: unknown): string {
  return JSON.stringify(value, (_, v) =>
    v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => a < b ? -1 : a > b ? 1 : 0)) : v);
}

function assertEquals(actual: unknown, expected: unknown, what: string): void {
  const [a, e] = [canonical(actual), canonical(expected)];
  if (a !== e) throw new Error(`${what}\n  actual:   ${a}\n  expected: ${e}`);
}

const backend = JSON.parse(Deno.readTextFileSync(Deno.env.get("SEFTA_TEST_BACKEND")!));
const functionsDir = new URL("../../../backend/functions/", import.meta.url);
const unique = `${Date.now()}_${Deno.pid}`;
const enc = new TextEncoder();
const concat = (...parts: Uint8Array[]): Uint8Array<ArrayBuffer> => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
const pdf = enc.encode("%PDF-1.7\n" + "p".repeat(4096) + "\n%%EOF\n");
const png = concat(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), new Uint8Array(100).fill(1));
const photoOf = (size: number) => concat(png.subarray(0, 8), new Uint8Array(size - 8).fill(3));

interface Reply {
  status: number;
  body: unknown;
  bytes: Uint8Array;
  headers: Headers;
}

async function call(method: string, url: string, headers: Record<string, string> = {}, body?: BodyInit): Promise<Reply> {
  const r = await fetch(url, { method, headers, body });
  const bytes = new Uint8Array(await r.arrayBuffer());
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    // bytes of a file
  }
  return { status: r.status, body: parsed, bytes, headers: r.headers };
}

const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);
const service = { apikey: backend.serviceKey, Authorization: `Bearer ${backend.serviceKey}`, "Content-Type": "application/json" };

function sql(text: string): string {
  const out = new Deno.Command("psql", {
    args: ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-c", text],
    env: { PGHOST: backend.pgSocketDir, PGPORT: "5432", PGUSER: "postgres", PGDATABASE: "sefta" },
  }).outputSync();
  if (!out.success) throw new Error(new TextDecoder().decode(out.stderr));
  return new TextDecoder().decode(out.stdout).trim();
}

// A token signed with the backend's secret (an expired one, here).
async function mint(claims: Record<string, unknown>): Promise<string> {
  const secret = Deno.readTextFileSync(`${backend.dataDir}/secrets/jwt-secret`).trim();
  const b64 = (s: string | Uint8Array) =>
    btoa(typeof s === "string" ? s : String.fromCharCode(...s)).replace(/=+$/, "").replace(/\+/g, "-").replace(/\//g, "_");
  const head = `${b64(JSON.stringify({ alg: "HS256", typ: "JWT" }))}.${b64(JSON.stringify(claims))}`;
  const key = await crypto.subtle.importKey("raw", enc.encode(secret), { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
  return `${head}.${b64(new Uint8Array(await crypto.subtle.sign("HMAC", key, enc.encode(head))))}`;
}

interface User {
  uid: string;
  token: string;
  email: string;
}

async function makeUser(label: string, role: string, schools: string[]): Promise<User> {
  const email = `${label}.${unique}@test.sefta.local`.toLowerCase();
  const made = await call("POST", `${backend.endpoint}/auth/v1/admin/users`, service,
                          JSON.stringify({ email, password: "pass-123456", email_confirm: true }));
  assertEquals(made.status, 200, `making ${label}: ${JSON.stringify(made.body)}`);
  const uid = (made.body as { id: string }).id;
  const profile = { role, uid, ...(schools.length ? { schoolId: schools[0], schoolIds: schools } : {}) };
  const w = await call("POST", `${backend.endpoint}/rest/v1/sefta_documents`, { ...service, Prefer: "resolution=merge-duplicates" },
                       JSON.stringify({ path: `users/${uid}`, collection_path: "users", document_id: uid, data: profile }));
  assertEquals(w.status < 300, true, `profile of ${label}: ${JSON.stringify(w.body)}`);
  return { uid, email, token: await signIn(email) };
}

async function signIn(email: string): Promise<string> {
  const s = await call("POST", `${backend.endpoint}/auth/v1/token?grant_type=password`,
                       { apikey: backend.anonKey, "Content-Type": "application/json" }, JSON.stringify({ email, password: "pass-123456" }));
  assertEquals(s.status, 200, `signing in ${email}`);
  return (s.body as { access_token: string }).access_token;
}

// One Edge Function on a port of its own; its public address is that port's.
async function start(name: string, port: number): Promise<Deno.ChildProcess> {
  const child = new Deno.Command(Deno.execPath(), {
    args: ["run", "--allow-net", "--allow-env", new URL(`${name}/index.ts`, functionsDir).pathname],
    env: {
      SUPABASE_URL: backend.endpoint, SUPABASE_ANON_KEY: backend.anonKey, SUPABASE_SERVICE_ROLE_KEY: backend.serviceKey,
      SEFTA_FUNCTION_PORT: String(port), SEFTA_FUNCTIONS_URL: `http://127.0.0.1:${port}`,
    },
    stdout: "null",
    stderr: "inherit",
  }).spawn();
  for (let i = 0; i < 200; i++) {
    try {
      (await Deno.connect({ hostname: "127.0.0.1", port })).close();
      return child;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  child.kill();
  throw new Error(`${name} did not start`);
}

// The objects in one of the hosted carriers' buckets.
async function bucketObjects(bucket: string): Promise<string[]> {
  const r = await call("POST", `${backend.endpoint}/storage/v1/object/list/${bucket}`, service,
                       JSON.stringify({ prefix: "", limit: 1000 }));
  assertEquals(r.status, 200, `listing ${bucket}`);
  return (r.body as Array<{ name: string }>).map((o) => o.name);
}

const schoolA = `efA_${unique}`;
const schoolB = `efB_${unique}`;
const ports = { upload: 0, file: 0, sign: 0, media: 0 };
let port = 19300 + (Deno.pid % 500);
const children: Deno.ChildProcess[] = [];
for (const name of Object.keys(ports) as Array<keyof typeof ports>) {
  ports[name] = ++port;
  children.push(await start(name, port));
}
const teacherA = await makeUser("ef.teacherA", "teacher", [schoolA]);
const managerA = await makeUser("ef.managerA", "manager", [schoolA]);
const studentA = await makeUser("ef.studentA", "student", [schoolA]);
const teacherB = await makeUser("ef.teacherB", "teacher", [schoolB]);
const managerB = await makeUser("ef.managerB", "manager", [schoolB]);
const admin = await makeUser("ef.admin", "superAdmin", []);

// The two carriers: where each call goes (the program's own addresses: the school files at the root of their
// address, the media under theirs).
interface Carrier {
  name: string;
  upload: (query: string) => string;
  file: (query: string) => string;
  sign: string;
  media: (tail: string) => string;
}
const edge: Carrier = {
  name: "Edge Functions",
  upload: (q) => `http://127.0.0.1:${ports.upload}/upload?${q}`,
  file: (q) => `http://127.0.0.1:${ports.file}/file?${q}`,
  sign: `http://127.0.0.1:${ports.sign}/sign`,
  media: (t) => `http://127.0.0.1:${ports.media}/media${t}`,
};
const local: Carrier = {
  name: "local server",
  upload: (q) => `${backend.endpoint}/upload?${q}`,
  file: (q) => `${backend.endpoint}/file?${q}`,
  sign: `${backend.endpoint}/sign`,
  media: (t) => `${backend.endpoint}/media/v1${t}`,
};
const carriers = [edge, local];
const bearer = (token: string, extra: Record<string, string> = {}) => ({ Authorization: `Bearer ${token}`, ...extra });
const uploadQuery = (name: string, school: string, kind: string) =>
  new URLSearchParams({ name, schoolId: school, kind }).toString();
const upload = (c: Carrier, token: string, bytes: Uint8Array<ArrayBuffer>, name = "a.pdf", school = schoolA, kind = "lesson") =>
  call("PUT", c.upload(uploadQuery(name, school, kind)), bearer(token, { "Content-Type": "application/pdf" }), bytes);
const sign = (c: Carrier, token: string, key: string) =>
  call("POST", c.sign, bearer(token, { "Content-Type": "application/json" }), JSON.stringify({ key }));
const uploadPhoto = (c: Carrier, token: string, bytes: BodyInit, type = "image/png") =>
  call("PUT", c.media("/upload"), bearer(token, { "Content-Type": type }), bytes);

Deno.test("refusals are the same answer from both carriers", async () => {
  const now = Math.floor(Date.now() / 1000);
  const expired = await mint({ sub: teacherA.uid, role: "authenticated", exp: now - 5 });
  const signedOut = await signIn(teacherA.email);
  const out = await call("POST", `${backend.endpoint}/auth/v1/logout?scope=local`, { apikey: backend.anonKey, ...bearer(signedOut) });
  assertEquals(out.status < 300, true, "signing out");
  const auths: Array<[string, Record<string, string>]> = [
    ["no token", {}],
    ["the anonymous key", bearer(backend.anonKey)],
    ["the service key", bearer(backend.serviceKey)],
    ["a forged token", bearer(teacherA.token.slice(0, -2) + "zz")],
    ["an expired token", bearer(expired)],
    ["a token whose session has ended", bearer(signedOut)],
  ];
  const key = ((await upload(local, teacherA.token, pdf)).body as { key: string }).key;
  for (const [what, auth] of auths) {
    const calls: Array<[string, (c: Carrier) => Promise<Reply>]> = [
      ["upload", (c) => call("PUT", c.upload(uploadQuery("b.pdf", schoolA, "lesson")), { ...auth, "Content-Type": "application/pdf" }, pdf)],
      ["read", (c) => call("GET", c.file(`key=${key}`), auth)],
      ["link", (c) => call("POST", c.sign, { ...auth, "Content-Type": "application/json" }, JSON.stringify({ key }))],
      ["photo", (c) => call("PUT", c.media("/upload"), { ...auth, "Content-Type": "image/png" }, png)],
      ["photo delete", (c) => call("DELETE", c.media("/delete?key=x"), auth)],
    ];
    for (const [name, send] of calls) {
      const [a, b] = [await send(edge), await send(local)];
      assertEquals([a.status, a.body], [b.status, b.body], `${name} with ${what}`);
      assertEquals(a.status, 401, `${name} with ${what} is refused`);
    }
  }
  const student = bearer(studentA.token);
  const teacher = bearer(teacherA.token);
  const others: Array<[string, (c: Carrier) => Promise<Reply>]> = [
    ["a wrong method", (c) => call("GET", c.upload(uploadQuery("a.pdf", schoolA, "lesson")), teacher)],
    ["a link by GET", (c) => call("GET", c.sign, teacher)],
    ["a photo upload by GET", (c) => call("GET", c.media("/upload"), teacher)],
    ["an unknown kind", (c) => upload(c, teacherA.token, pdf, "a.pdf", schoolA, "photo")],
    ["a name with a line break", (c) => upload(c, teacherA.token, pdf, "a\nb.pdf")],
    ["a blank name", (c) => upload(c, teacherA.token, pdf, "  ")],
    ["a name with a NUL", (c) => upload(c, teacherA.token, pdf, "a\u0000b.pdf")],
    ["a link request with a NUL", (c) => call("POST", c.sign, bearer(teacherA.token, { "Content-Type": "application/json" }), '{"key": "a\u0000"}')],
    ["a photo address with a NUL", (c) => call("POST", c.media("/object/%00.png?x=%00"))],
    ["no school", (c) => upload(c, teacherA.token, pdf, "a.pdf", "")],
    ["an empty file", (c) => upload(c, teacherA.token, new Uint8Array(0))],
    ["a school id that is a path", (c) => upload(c, teacherA.token, pdf, "a.pdf", `../${schoolA}`)],
    ["a student's upload", (c) => upload(c, studentA.token, pdf)],
    ["a teacher's result template", (c) => upload(c, teacherA.token, pdf, "t.pdf", schoolA, "resultTemplate")],
    ["another school's manager", (c) => upload(c, managerB.token, pdf, "t.pdf", schoolA, "resultTemplate")],
    ["another school's read", (c) => call("GET", c.file(`key=${key}`), bearer(teacherB.token))],
    ["another school's link", (c) => sign(c, managerB.token, key)],
    ["an unknown key", (c) => call("GET", c.file("key=no-such-key"), teacher)],
    ["a key that is a path", (c) => call("GET", c.file("key=..%2F..%2Fsecrets%2Fjwt-secret"), teacher)],
    ["a link without a key", (c) => call("POST", c.sign, bearer(teacherA.token, { "Content-Type": "application/json" }), "{nope")],
    ["a student's photo", (c) => uploadPhoto(c, studentA.token, png)],
    ["html sent as a photo", (c) => uploadPhoto(c, teacherA.token, enc.encode("<html><script>alert(1)</script>"))],
    ["an empty photo", (c) => uploadPhoto(c, teacherA.token, new Uint8Array(0))],
    ["a photo delete without a key", (c) => call("DELETE", c.media("/delete"), student)],
    ["an unknown photo", (c) => call("DELETE", c.media("/delete?key=00000000000000000000000000000000.png"), teacher)],
    ["a photo address of no photo", (c) => call("GET", c.media("/object/00000000000000000000000000000000.png"))],
    ["a photo address that is a path", (c) => call("GET", c.media("/object/..%2F..%2Fhealth"))],
    ["an unknown media path", (c) => call("GET", c.media("/nope"), teacher)],
  ];
  const before = [await bucketObjects("sefta-school-files"), await bucketObjects("sefta-media")];
  for (const [what, send] of others) {
    const [a, b] = [await send(edge), await send(local)];
    assertEquals([a.status, a.body], [b.status, b.body], what);
    assertEquals(a.status >= 400, true, `${what} is refused`);
  }
  // Nothing refused stays in the buckets.
  assertEquals([await bucketObjects("sefta-school-files"), await bucketObjects("sefta-media")], before, "the buckets after the refusals");
});

Deno.test("school files: upload, read, link and the school's rights at both carriers", async () => {
  const name = "خطة الدرس & ملاحظات؟.PDF";
  for (const c of carriers) {
    const r = await upload(c, teacherA.token, pdf, name);
    assertEquals(r.status, 200, `${c.name}: upload ${JSON.stringify(r.body)}`);
    const reply = r.body as Record<string, unknown>;
    assertEquals([reply.name, reply.schoolId, reply.kind, reply.size, reply.contentType], [name, schoolA, "lesson", pdf.length, "application/pdf"],
                 `${c.name}: the upload's answer`);
    const key = reply.key as string;
    assertEquals(/^[0-9a-f]{32}$/.test(key), true, `${c.name}: a key of the service's form`);
    for (const who of [teacherA, studentA, managerA, admin]) {
      const d = await call("GET", c.file(`key=${key}`), bearer(who.token));
      assertEquals([d.status, same(d.bytes, pdf)], [200, true], `${c.name}: read by ${who.email}`);
      assertEquals([d.headers.get("content-type"), d.headers.get("content-disposition"), d.headers.get("x-content-type-options"),
                    d.headers.get("cache-control")],
                   ["application/pdf", `inline; filename*=UTF-8''${encodeURIComponent(name).replace(/[!'()*]/g, (x) => `%${x.charCodeAt(0).toString(16).toUpperCase()}`)}`,
                    "nosniff", "private, no-store"], `${c.name}: the read's headers`);
    }
    const s = await sign(c, managerA.token, key);
    assertEquals(s.status, 200, `${c.name}: link`);
    const link = (s.body as { url: string; expiresIn: number });
    assertEquals(link.expiresIn, 900, `${c.name}: a link of 15 minutes`);
    const opened = await call("GET", link.url);
    assertEquals([opened.status, same(opened.bytes, pdf)], [200, true], `${c.name}: the link opens without credentials`);
    const tampered = link.url.slice(0, -3) + (link.url.at(-3) === "a" ? "b" : "a") + link.url.slice(-2);
    assertEquals((await call("GET", tampered)).status, 403, `${c.name}: a changed link`);
    // Anything but a PDF is handed out as bytes to save.
    const bin = await upload(c, managerA.token, new Uint8Array(300).fill(7), "table.xlsx", schoolA, "resultTemplate");
    assertEquals(bin.status, 200, `${c.name}: a manager's result template`);
    const got = await call("GET", c.file(`key=${(bin.body as { key: string }).key}`), bearer(teacherA.token));
    assertEquals([got.headers.get("content-type"), got.headers.get("content-disposition")?.startsWith("attachment;")],
                 ["application/octet-stream", true], `${c.name}: bytes to save`);
    const byAdmin = await upload(c, admin.token, pdf, "any.pdf", schoolB, "resultTemplate");
    assertEquals(byAdmin.status, 200, `${c.name}: the administrator uploads for any school`);
  }
  // The edge's bytes are in the private bucket, which no signed-in user reads directly.
  const inBucket = await bucketObjects("sefta-school-files");
  assertEquals(inBucket.length >= 3, true, "the edge's files are in the bucket");
  const direct = await call("GET", `${backend.endpoint}/storage/v1/object/authenticated/sefta-school-files/${inBucket[0]}`,
                            { apikey: backend.anonKey, ...bearer(managerA.token) });
  assertEquals(direct.status >= 400, true, "a user reads the bucket directly");
});

Deno.test("school files: the size limit at both carriers", async () => {
  for (const c of carriers) {
    for (const [size, status] of [[26214400, 200], [26214401, 413]] as const) {
      const r = await upload(c, teacherA.token, new Uint8Array(size).fill(120), "big.bin");
      assertEquals(r.status, status, `${c.name}: ${size} bytes`);
      if (status !== 200) assertEquals(r.body, { error: "حجم الملف يجب أن يكون بين 1 بايت و25 ميغابايت" }, `${c.name}: the refusal`);
    }
  }
  // Sent without announcing its length, a body past the limit is cut off and refused, and nothing is stored.
  const before = await bucketObjects("sefta-school-files");
  const chunks = new ReadableStream<Uint8Array>({
    start(controller) {
      for (let i = 0; i < 27; i++) controller.enqueue(new Uint8Array(1024 * 1024).fill(1));
      controller.close();
    },
  });
  const r = await call("PUT", edge.upload(uploadQuery("stream.bin", schoolA, "lesson")), bearer(teacherA.token), chunks);
  assertEquals([r.status, r.body], [413, { error: "حجم الملف يجب أن يكون بين 1 بايت و25 ميغابايت" }], "a streamed body past the limit");
  assertEquals(await bucketObjects("sefta-school-files"), before, "nothing stored of it");
});

Deno.test("media: upload, public read and delete by role at both carriers", async () => {
  for (const c of carriers) {
    const r = await uploadPhoto(c, teacherA.token, png);
    assertEquals(r.status, 200, `${c.name}: upload ${JSON.stringify(r.body)}`);
    const reply = r.body as { ok: boolean; key: string; url: string; contentType: string; size: number };
    assertEquals([reply.ok, reply.contentType, reply.size, /^[0-9a-f]{32}\.png$/.test(reply.key), reply.url.endsWith(`/object/${reply.key}`)],
                 [true, "image/png", png.length, true, true], `${c.name}: the answer`);
    const read = await call("GET", reply.url);
    assertEquals([read.status, same(read.bytes, png), read.headers.get("content-type"), read.headers.get("x-content-type-options"),
                  read.headers.get("cache-control")],
                 [200, true, "image/png", "nosniff", "public, max-age=31536000, immutable"], `${c.name}: the public read`);
    // A GIF sent as a JPEG is served as what it is.
    const gif = await uploadPhoto(c, teacherA.token, concat(enc.encode("GIF89a"), new Uint8Array(50).fill(2)), "image/jpeg");
    assertEquals((await call("GET", (gif.body as { url: string }).url)).headers.get("content-type"), "image/gif", `${c.name}: sniffed`);
    const del = (who: User, key: string) => call("DELETE", c.media(`/delete?key=${key}`), bearer(who.token));
    assertEquals((await del(teacherB, reply.key)).status, 403, `${c.name}: another school's teacher deletes`);
    assertEquals((await del(studentA, reply.key)).status, 403, `${c.name}: a student deletes`);
    assertEquals([(await del(teacherA, reply.key)).status, (await call("GET", reply.url)).status, (await del(teacherA, reply.key)).status],
                 [200, 404, 404], `${c.name}: the uploader deletes, then it is gone`);
    const other = ((await uploadPhoto(c, teacherA.token, png)).body as { key: string }).key;
    assertEquals([(await del(managerB, other)).status, (await del(managerA, other)).status], [403, 200], `${c.name}: the managers`);
  }
  // An edge delete takes the bytes out of the bucket.
  const before = await bucketObjects("sefta-media");
  const r = (await uploadPhoto(edge, teacherA.token, png)).body as { key: string };
  const after = await bucketObjects("sefta-media");
  assertEquals(after.length, before.length + 1, "the photo's bytes are in the bucket");
  await call("DELETE", edge.media(`/delete?key=${r.key}`), bearer(teacherA.token));
  assertEquals(await bucketObjects("sefta-media"), before, "and leave it with the photo");
  const big = await uploadPhoto(edge, teacherA.token, concat(png, new Uint8Array(20 * 1024 * 1024).fill(9)));
  assertEquals([big.status, big.body], [413, { ok: false, error: "حجم الصورة يتجاوز 20 ميغابايت" }], "a photo past the limit");
});

Deno.test("the storage quotas hold at the Edge Functions", async () => {
  const set = (key: string, value: string) =>
    call("POST", `${backend.endpoint}/rest/v1/rpc/sefta_set_deployment_setting_v1`, service, JSON.stringify({ p_key: key, p_value: value }));
  const quotaSchool = `efQ_${unique}`;
  const who = await makeUser("ef.quota", "teacher", [quotaSchool]);
  assertEquals((await set("storage_quota_account_mb", "1")).status, 200, "a small quota");
  try {
    const photo = photoOf(600 * 1024);
    assertEquals((await uploadPhoto(edge, who.token, photo)).status, 200, "the first photo");
    const before = await bucketObjects("sefta-media");
    const refused = await uploadPhoto(edge, who.token, photo);
    assertEquals(refused.status, 413, "the second photo");
    const message = (refused.body as { error: string }).error;
    assertEquals(message.includes("بلغت مساحة التخزين المسموح بها لحسابك") && message.includes("1024 kB"), true, message);
    const file = await upload(edge, who.token, concat(enc.encode("%PDF-1.7\n"), new Uint8Array(600 * 1024).fill(113)), "plan.pdf", quotaSchool, "plan");
    assertEquals(file.status, 413, "a school file counts for the same account");
    assertEquals(await bucketObjects("sefta-media"), before, "nothing refused is kept");
    // Photos sent at once with room for one more: one is stored.
    sql(`DELETE FROM sefta_private.media_objects WHERE uploaded_by = '${who.uid}'`);
    const statuses = await Promise.all(Array.from({ length: 5 }, () => uploadPhoto(edge, who.token, photo).then((r) => r.status)));
    assertEquals(statuses.filter((s) => s === 200).length, 1, `uploads at once: ${statuses}`);
    assertEquals(sql(`SELECT count(*) FROM sefta_private.media_objects WHERE uploaded_by = '${who.uid}'`), "1", "photos stored");
  } finally {
    sql("DELETE FROM sefta_private.deployment_settings WHERE key IN ('storage_quota_account_mb', 'storage_quota_school_mb')");
  }
});

Deno.test("stop the Edge Functions", async () => {
  for (const child of children) {
    child.kill();
    await child.status;
  }
});

// Every server function as a hosted project runs it: backend/functions/<name>/index.ts under Deno, carrying its calls
// through the test backend's REST service to the procedure that is the function. For each function the same calls
// go to the Edge Function and to the local server's own /functions/v1/<name>, and both must answer alike: the same
// status and body for every refusal (no key, the anonymous key, a broken or wrong body, a missing member), the same
// status for the calls that succeed (their bodies carry new ids). Run by CTest with the backend fixture:
//   deno test --allow-net --allow-env --allow-read --allow-run edge_functions.test.ts

function assertEquals(actual: unknown, expected: unknown, what: string): void {
  const [a, e] = [JSON.stringify(actual), JSON.stringify(expected)];
  if (a !== e) throw new Error(`${what}\n  actual:   ${a}\n  expected: ${e}`);
}

const backend = JSON.parse(Deno.readTextFileSync(Deno.env.get("SEFTA_TEST_BACKEND")!));
const functionsDir = new URL("../../../backend/functions/", import.meta.url);
// The server functions (the file services' functions are file_services.test.ts's).
const names = [...Deno.readDirSync(functionsDir)]
  .filter((e) => e.isDirectory && !e.name.startsWith("_"))
  .map((e) => e.name)
  .filter((name) => Deno.readTextFileSync(new URL(`${name}/index.ts`, functionsDir)).includes("serveFunction("))
  .sort();

interface Reply {
  status: number;
  body: unknown;
}

async function post(url: string, headers: Record<string, string>, body: string | undefined): Promise<Reply> {
  const r = await fetch(url, { method: "POST", headers: { "Content-Type": "application/json", ...headers }, body });
  const text = await r.text();
  let parsed: unknown = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    // not JSON: compared as text
  }
  return { status: r.status, body: parsed };
}

function keyed(key: string): Record<string, string> {
  return { apikey: key, Authorization: `Bearer ${key}` };
}

// One Edge Function listening on a port of its own.
async function start(name: string, port: number): Promise<Deno.ChildProcess> {
  const child = new Deno.Command(Deno.execPath(), {
    args: ["run", "--allow-net", "--allow-env", new URL(`${name}/index.ts`, functionsDir).pathname],
    env: { SUPABASE_URL: backend.endpoint, SUPABASE_ANON_KEY: backend.anonKey, SEFTA_FUNCTION_PORT: String(port) },
    stdout: "null",
    stderr: "inherit",
  }).spawn();
  for (let i = 0; i < 200; i++) {
    try {
      const c = await Deno.connect({ hostname: "127.0.0.1", port });
      c.close();
      return child;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  child.kill();
  throw new Error(`${name} did not start`);
}

const unique = `${Date.now()}_${Deno.pid}`;
// Calls whose whole answer must match, and calls whose status must match (fresh ids in the body).
const refusals: Array<[string, Record<string, string>, string | undefined]> = [
  ["anonymous key", keyed(backend.anonKey), "{}"],
  ["service key, empty body", keyed(backend.serviceKey), undefined],
  ["service key, broken JSON", keyed(backend.serviceKey), "{nope"],
  ["service key, a list", keyed(backend.serviceKey), "[]"],
  ["service key, empty object", keyed(backend.serviceKey), "{}"],
  ["forged token", { apikey: backend.anonKey, Authorization: `Bearer ${backend.anonKey.slice(0, -2)}xx` }, "{}"],
];
// A recipient for the notifications: an account made by the local server's create-account.
const recipient = await post(`${backend.endpoint}/functions/v1/create-account`, keyed(backend.serviceKey),
                             JSON.stringify({ email: `edge_r_${unique}@sefta.local`, password: "secret-1" }));
const recipientId = (recipient.body as { id: string }).id;
const notice = (text: string) => JSON.stringify({ external_id: recipientId, title: "t", message: text, data: { type: "check" } });
const successes: Record<string, Array<[string, string]>> = {
  "send-notification": [["to one account", notice("one")], ["to one account", notice("two")]],
  "create-account": [
    ["a new account", JSON.stringify({ email: `edge_a_${unique}@sefta.local`, password: "secret-1" })],
    ["a new account", JSON.stringify({ email: `edge_b_${unique}@sefta.local`, password: "secret-1" })],
  ],
};

let port = 18700 + (Deno.pid % 500);
for (const name of names) {
  Deno.test(`${name} answers as the local server's function does`, async () => {
    const child = await start(name, ++port);
    try {
      const edge = `http://127.0.0.1:${port}/`;
      const local = `${backend.endpoint}/functions/v1/${name}`;
      for (const [what, headers, body] of refusals) {
        const [a, b] = [await post(edge, headers, body), await post(local, headers, body)];
        assertEquals(a, b, `${name}: ${what}`);
        assertEquals(a.status >= 400, true, `${name}: ${what} is refused`);
      }
      // Twice the same e-mail: the edge and the local function each make one account, then both refuse the other's.
      const calls = successes[name] ?? [];
      for (let i = 0; i < calls.length; i++) {
        const [what, body] = calls[i];
        const a = await post(i % 2 === 0 ? edge : local, keyed(backend.serviceKey), body);
        assertEquals(a.status, 200, `${name}: ${what}: ${JSON.stringify(a.body)}`);
        const again = [await post(edge, keyed(backend.serviceKey), body), await post(local, keyed(backend.serviceKey), body)];
        if (name === "create-account") assertEquals(again[0], again[1], `${name}: ${what} again`);
      }
      // The same body limit on both: the local server's (kFunctions) and the Edge Function's own.
      const limit = name === "profile-photo" ? 15 * 1024 * 1024 : name.startsWith("send-") || name.startsWith("sefta-") ? 256 * 1024 : 64 * 1024;
      for (const size of [limit, limit + 1]) {
        const big = `{"x":"${"a".repeat(size - 8)}"}`;
        const [a, b] = [await post(edge, keyed(backend.serviceKey), big), await post(local, keyed(backend.serviceKey), big)];
        assertEquals(a.status === 413, size > limit, `${name}: a body of ${size} bytes at the Edge Function`);
        assertEquals(b.status === 413, size > limit, `${name}: a body of ${size} bytes at the local server`);
      }
      const wrong = await fetch(edge, { method: "GET" });
      assertEquals(wrong.status, 405, `${name}: GET`);
      await wrong.body?.cancel();
    } finally {
      child.kill();
      await child.status;
    }
  });
}

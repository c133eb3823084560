// Carries one call of a server function to the procedure that is the function (public.sefta_function_v1, in
// backend/sql/definitions/99_functions) through the project's REST service, as the caller: the caller's token and
// key and the body as it came, nothing judged or changed on the way. The procedure answers {status, body}; that is
// the function's answer. The local server's functions service carries its calls the same way.
//
// Environment: SUPABASE_URL (set by the hosted platform for every function); SUPABASE_ANON_KEY when a call carries
// no key of its own; SEFTA_FUNCTION_PORT to listen on a port of one's own (the project's tests).

const cors: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "authorization, x-client-info, apikey, content-type, x-supabase-api-version",
  "Access-Control-Allow-Methods": "POST, OPTIONS",
};

function answer(status: number, body: string): Response {
  return new Response(body, { status, headers: { ...cors, "Content-Type": "application/json" } });
}

function failure(status: number, error: string, message: string): Response {
  return answer(status, JSON.stringify({ error, message }));
}

export interface Environment {
  get(name: string): string | undefined;
}

export async function handleFunctionCall(
  name: string,
  maxBodyBytes: number,
  req: Request,
  env: Environment = Deno.env,
): Promise<Response> {
  if (req.method === "OPTIONS") {
    return new Response(null, { status: 204, headers: { ...cors, Allow: "POST, OPTIONS" } });
  }
  if (req.method !== "POST") {
    return failure(405, "method_not_allowed", "Functions are called with POST");
  }
  const declared = Number(req.headers.get("content-length") ?? "0");
  if (declared > maxBodyBytes) {
    return failure(413, "payload_too_large", "The request body is too large");
  }
  const bytes = new Uint8Array(await req.arrayBuffer());
  if (bytes.length > maxBodyBytes) {
    return failure(413, "payload_too_large", "The request body is too large");
  }
  // The database holds the body as text: bytes that are no UTF-8 or a NUL are no JSON either.
  let body: string;
  try {
    body = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return failure(400, "invalid_json", "The request body is not valid JSON");
  }
  if (body.includes("\u0000")) {
    return failure(400, "invalid_json", "The request body is not valid JSON");
  }

  const apikey = req.headers.get("apikey") ?? env.get("SUPABASE_ANON_KEY") ?? "";
  const authorization = req.headers.get("authorization") ?? (apikey ? `Bearer ${apikey}` : "");
  const base = (env.get("SUPABASE_URL") ?? "").replace(/\/+$/, "");
  const headers: Record<string, string> = { "Content-Type": "application/json", Accept: "application/json" };
  if (apikey) headers.apikey = apikey;
  if (authorization) headers.Authorization = authorization;

  let upstream: Response;
  try {
    upstream = await fetch(`${base}/rest/v1/rpc/sefta_function_v1`, {
      method: "POST",
      headers,
      body: JSON.stringify({ p_name: name, p_body: body }),
    });
  } catch {
    return failure(502, "internal_error", "The function failed");
  }
  const text = await upstream.text();
  if (!upstream.ok) {
    // The REST service refused the call itself (no key, a foreign key, a bad or expired token): the caller's fault.
    if (upstream.status === 401 || upstream.status === 403) {
      let message = "Invalid or missing credentials";
      try {
        message = JSON.parse(text).message ?? message;
      } catch {
        // the refusal's own text is not JSON: keep the plain words
      }
      return failure(401, "unauthorized", message);
    }
    console.error(`server function ${name} failed: ${upstream.status}`);
    return failure(upstream.status === 503 ? 503 : 500, "internal_error", "The function failed");
  }
  let reply: { status?: unknown; body?: unknown };
  try {
    reply = JSON.parse(text);
  } catch {
    return failure(500, "internal_error", "The function failed");
  }
  const status = typeof reply.status === "number" ? reply.status : 500;
  return answer(status, JSON.stringify(reply.body ?? null));
}

// Serves a handler as the platform runs it, or on SEFTA_FUNCTION_PORT of the loopback address (the project's tests).
export function serveHandler(handler: (req: Request) => Promise<Response>): void {
  const port = Deno.env.get("SEFTA_FUNCTION_PORT");
  if (port) {
    Deno.serve({ port: Number(port), hostname: "127.0.0.1", onListen: () => {} }, handler);
  } else {
    Deno.serve(handler);
  }
}

export function serveFunction(name: string, maxBodyBytes: number): void {
  serveHandler((req: Request) => handleFunctionCall(name, maxBodyBytes, req));
}

// The server function sefta-release-delivery: its logic is the database procedure of the same name (public.sefta_function_v1).
import { serveFunction } from "../_shared/sql_function.ts";

serveFunction("sefta-release-delivery", 256 * 1024);

// The server function create-user-account: its logic is the database procedure of the same name (public.sefta_function_v1).
import { serveFunction } from "../_shared/sql_function.ts";

serveFunction("create-user-account", 64 * 1024);
